// The desktop window host against recording window, tray and notifications:
// bounds restored and remembered, close, quit, and notifications.
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/desktop/desktop_window.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using platform::WindowEvent;
using tests::FakeClock;

// Checks how the desktop window host restores and stores its bounds, closes, quits and notifies.
// Plain functions for bounds, their text form and notification bodies are tested directly. The
// rest goes through DesktopWindowTest, where make() starts a DesktopWindow on recorders for
// window, tray and notifications. Tests prepare prefs and records first, call make(), then send
// events or change the records as the system would. A fake clock drives the delays, so time passes
// only when a test advances it.
TEST(WindowBounds, OnlySensibleBoundsComeBackAndStayOnAScreen)
{
    // Two screens side by side: the second begins at x = 1920, where the first ends.
    const QList<QRectF> screens{QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1024)};
    // Exactly four finite numbers are needed, at least 400 wide and 300 high, with left above
    // -width/2 and top above -50. Accepted bounds are then moved onto a screen: 800 by 600 at
    // (3000, 900) is pushed back to x = 1920 + 1280 - 800 = 2400 and y = 1024 - 600 = 424. The
    // 2500 wide one starts on the first screen but lies mostly over the second, so it is shrunk to
    // fill that.
    const struct {
        QStringList stored;
        std::optional<QRectF> expected;
    } cases[] = {
        {{"100.0", "80.0", "399.0", "300.0"}, std::nullopt},
        {{"100.0", "80.0", "400.0", "300.0"}, QRectF(100, 80, 400, 300)},
        {{"100.0", "80.0", "400.0", "299.0"}, std::nullopt},
        {{"-200.0", "80.0", "400.0", "300.0"}, std::nullopt},          // left exactly -width/2
        {{"-199.0", "80.0", "400.0", "300.0"}, QRectF(0, 80, 400, 300)},  // accepted, then kept on screen
        {{"100.0", "-50.0", "400.0", "300.0"}, std::nullopt},
        {{"100.0", "-49.0", "400.0", "300.0"}, QRectF(100, 0, 400, 300)},
        {{"5000.0", "5000.0", "800.0", "600.0"}, std::nullopt},  // on no screen present
        {{"3000.0", "900.0", "800.0", "600.0"}, QRectF(2400, 424, 800, 600)},
        {{"1800.0", "10.0", "2500.0", "1200.0"}, QRectF(1920, 0, 1280, 1024)},  // larger than its screen
        {{"100.0", "80.0", "400.0"}, std::nullopt},
        {{"100.0", "80.0", "400.0", "300.0", "1.0"}, std::nullopt},
        {{"a", "80.0", "400.0", "300.0"}, std::nullopt},
        {{"nan", "80.0", "400.0", "300.0"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoredBounds(c.stored, screens), c.expected) << c.stored.join(QLatin1Char(',')).toStdString();
    // Nothing stored, as on a first start, gives no bounds either.
    EXPECT_EQ(restoredBounds(std::nullopt, screens), std::nullopt);
}

TEST(WindowBounds, TextsAreShortWithAFraction)
{
    // Whole numbers still get a fraction, the same form the stored bounds lists use.
    EXPECT_EQ(boundText(120), QStringLiteral("120.0"));
    EXPECT_EQ(boundText(87.5), QStringLiteral("87.5"));
    EXPECT_EQ(boundText(-3), QStringLiteral("-3.0"));
    EXPECT_EQ(boundText(0.1), QStringLiteral("0.1"));
}

// Fixture that keeps the records the recorders write to, so a test can read what the host did and
// change what it sees. No host exists until make() is called.
class DesktopWindowTest : public ::testing::Test {
protected:
    // Builds a host and waits until its init has finished. Whatever init reads, such as stored
    // bounds or a record's canPlace and ready flags, has to be set before this call.
    void make(bool trayAvailable = true)
    {
        tray->available = trayAvailable;
        host = std::make_unique<DesktopWindow>();
        host->setPlatform(std::make_unique<tests::RecordingWindow>(window),
                          std::make_unique<tests::RecordingTray>(tray),
                          std::make_unique<tests::RecordingNotifier>(notifier));
        // The exit code is noted and the process lives on, so a test can check that quitting
        // happened exactly once.
        host->exitProcess = [this](int code) { exits << code; };
        host->playMessageSound = [this] { ++sounds; };
        tests::await(host->init());
    }

    // As the first member, the clock is in place before any host is made and is destroyed after
    // the host is gone.
    FakeClock clock;
    tests::TempAppFolder folder;
    tests::LogCapture log;
    std::shared_ptr<tests::WindowRecord> window = std::make_shared<tests::WindowRecord>();
    std::shared_ptr<tests::TrayRecord> tray = std::make_shared<tests::TrayRecord>();
    std::shared_ptr<tests::NotifierRecord> notifier = std::make_shared<tests::NotifierRecord>();
    std::unique_ptr<DesktopWindow> host;
    QList<int> exits;
    int sounds = 0;
};

TEST_F(DesktopWindowTest, InitMakesTheWindowFramelessWithATrayMenu)
{
    prefs().setStringList(QStringLiteral("kestu.window.bounds"), {"50.0", "60.5", "900.0", "700.0"});
    make();
    EXPECT_TRUE(window->frameless);
    EXPECT_TRUE(window->preventClose);
    EXPECT_EQ(window->bounds, QRectF(50, 60.5, 900, 700));
    EXPECT_EQ(tray->toolTip, QStringLiteral("Velk"));
    ASSERT_EQ(tray->menu.size(), 3);
    EXPECT_EQ(tray->menu[0].key, QStringLiteral("open"));
    EXPECT_EQ(tray->menu[0].label, QStringLiteral("Open"));
    // The middle entry has no key, so it stands for no action.
    EXPECT_TRUE(tray->menu[1].key.isEmpty());
    EXPECT_EQ(tray->menu[2].label, QStringLiteral("Quit"));
    EXPECT_TRUE(tray->iconPath.endsWith(QLatin1String("/kestu.png")));
    // The tray is given a path, not an image, so the icon has to exist as a real file.
    EXPECT_TRUE(QFile::exists(tray->iconPath));
    EXPECT_TRUE(log.contains(QStringLiteral("desktop: notifications ready: true")));

    // The black variant is stored and used from then on.
    host->setBlackIcon(true);
    EXPECT_TRUE(tray->iconPath.endsWith(QLatin1String("/kestu-black.png")));
    EXPECT_EQ(prefs().getBool(QStringLiteral("kestu.desktop.blackIcon")), true);
}

TEST_F(DesktopWindowTest, WaylandGetsOnlyTheSizeBackAndBadBoundsCentre)
{
    prefs().setStringList(QStringLiteral("kestu.window.bounds"), {"50.0", "60.0", "900.0", "700.0"});
    window->canPlace = false;
    make();
    // Where the window may not be placed, the stored size is applied and the stored (50, 60) is
    // dropped, leaving the recorder's own (100, 100). setBounds would carry a position, so it must
    // not be called.
    EXPECT_EQ(window->bounds.size(), QSizeF(900, 700));
    EXPECT_EQ(window->bounds.topLeft(), QPointF(100, 100));
    EXPECT_FALSE(window->calls.contains(QStringLiteral("setBounds")));

    // The old host goes before its record is replaced, and the new record can be placed again.
    host.reset();
    window = std::make_shared<tests::WindowRecord>();
    // 399 is one below the least width, so these bounds are refused and the window is centred
    // instead.
    prefs().setStringList(QStringLiteral("kestu.window.bounds"), {"50.0", "60.0", "399.0", "700.0"});
    make();
    EXPECT_TRUE(window->centred);
}

TEST_F(DesktopWindowTest, BoundsAreStoredOnce600msAfterTheLastMoveAndNeverMaximised)
{
    make();
    const QString key = QStringLiteral("kestu.window.bounds");
    // The moves come at 0, 200, 400 and 600 ms and the resize at 800 ms. A delay counted from the
    // first move would already have stored something at 600; restarted by each event, it ends at
    // 1400.
    for (int step = 0; step < 4; ++step) {
        window->bounds.translate(10, 5);
        window->send(WindowEvent::move);
        clock.advance(200);
    }
    window->send(WindowEvent::resize);
    clock.advance(DesktopWindow::kBoundsDelayMs - 1);
    EXPECT_FALSE(prefs().getStringList(key));
    clock.advance(1);
    // Four moves of (10, 5) from the recorder's starting point (100, 100) end at (140, 120).
    EXPECT_EQ(prefs().getStringList(key), (QStringList{"140.0", "120.0", "1280.0", "720.0"}));

    // Maximised: the last normal bounds survive.
    window->maximized = true;
    window->bounds = QRectF(0, 0, 1920, 1040);
    window->send(WindowEvent::resize);
    // The whole delay passes, so a store of the maximised bounds would have happened before the
    // check.
    clock.advance(DesktopWindow::kBoundsDelayMs);
    EXPECT_EQ(prefs().getStringList(key), (QStringList{"140.0", "120.0", "1280.0", "720.0"}));
}

// With a tray the close button hides the window there and leaves the voice
// room; without one it quits as the tray's Quit does, ending the call too.
TEST_F(DesktopWindowTest, ClosingHidesToTheTrayOrQuitsWithoutOne)
{
    for (const bool withTray : {true, false}) {
        SCOPED_TRACE(withTray);
        window = std::make_shared<tests::WindowRecord>();
        exits.clear();
        int left = 0, hungUp = 0;
        make(withTray);
        // Both hooks capture locals of this loop turn by reference, which is why the host is reset
        // before the turn ends.
        host->onLeaveVoice = [&left]() -> QCoro::Task<void> {
            ++left;
            co_return;
        };
        host->onHangUp = [&hungUp]() -> QCoro::Task<void> {
            ++hungUp;
            co_return;
        };
        window->send(WindowEvent::closeRequest);
        FakeClock::settle();
        EXPECT_EQ(left, 1);
        // Hiding to the tray keeps a call running; only a real quit hangs up.
        EXPECT_EQ(hungUp, withTray ? 0 : 1);
        EXPECT_FALSE(window->minimized);
        EXPECT_EQ(window->destroyed, !withTray);
        EXPECT_EQ(exits, withTray ? QList<int>{} : QList<int>{0});
        if (withTray)
            EXPECT_FALSE(window->visible);
        host.reset();
    }
}

TEST_F(DesktopWindowTest, QuitEndsThreeSecondsAfterAHangingHookAndOnlyOnce)
{
    make();
    // This is never completed, so the voice hook that waits on it hangs and only the time limit
    // can end the quit.
    Completer<int> never;
    int hangUps = 0;
    host->onLeaveVoice = [never]() -> QCoro::Task<void> {
        auto waiting = never.future();
        co_await waiting;
    };
    host->onHangUp = [&hangUps]() -> QCoro::Task<void> {
        ++hangUps;
        co_return;
    };
    runLogged(host->quit(), QStringLiteral("quit"));
    // The second quit arrives while the first still waits. It must start nothing of its own, hence
    // a single hang-up and a single exit code below.
    runLogged(host->quit(), QStringLiteral("quit again"));
    clock.advance(DesktopWindow::kQuitLimitMs - 1);
    // One millisecond before the limit nothing has been torn down yet: no exit, and the tray icon
    // is still there.
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_FALSE(tray->removed);
    clock.advance(1);
    FakeClock::settle();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(hangUps, 1);
    EXPECT_TRUE(tray->removed);
    EXPECT_TRUE(window->destroyed);
    // Close prevention is lifted by the end, so it no longer holds the window open.
    EXPECT_FALSE(window->preventClose);
    EXPECT_TRUE(log.contains(QStringLiteral("desktop: ending media before quit: timed out after 3 s")));

    // Quick hooks do not wait for the limit.
    host.reset();
    exits.clear();
    window = std::make_shared<tests::WindowRecord>();
    make();
    // Only the hang-up hook is set this time; quitting copes with a missing voice hook.
    host->onHangUp = []() -> QCoro::Task<void> { co_return; };
    tests::await(host->quit());
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(DesktopWindowTest, NotificationsOnlyWhileNotLookedAt)
{
    make();
    // A notification is held back only when the window is visible, not minimised and focused all
    // at once. Failing one of the three is enough to show it.
    const struct {
        bool visible, minimized, focused;
        bool shown;
    } cases[] = {
        {true, false, true, false},  // looked at
        {false, false, false, true},  // hidden to the tray
        {true, true, false, true},    // minimised
        {true, false, false, true},   // behind another window
    };
    for (const auto& c : cases) {
        window->visible = c.visible;
        window->minimized = c.minimized;
        window->focused = c.focused;
        // Emptied for each case, so the size checked below counts this case alone.
        notifier->shown.clear();
        host->notify(QStringLiteral("<b>hi</b> & bye"), 42, false, QStringLiteral("Ann"));
        ASSERT_EQ(notifier->shown.size(), c.shown ? 1 : 0);
        if (c.shown) {
            const auto& n = notifier->shown.front();
            EXPECT_EQ(n.tag, QStringLiteral("42"));
            EXPECT_EQ(n.payload, QStringLiteral("42"));
            EXPECT_EQ(n.title, QStringLiteral("Ann"));
            EXPECT_EQ(n.body, QStringLiteral("<b>hi</b> & bye"));  // plain: the service layer escapes
            // The notification itself is silent because the host plays the message sound through
            // its own hook.
            EXPECT_TRUE(n.silent);
        }
    }
    // One sound for each of the three cases shown; the looked-at case plays none.
    EXPECT_EQ(sounds, 3);
    EXPECT_EQ(log.count(QStringLiteral("desktop: toast for chat 42")), 3);

    // A missed call is quiet; a refusing service plays nothing.
    host->notify(QStringLiteral("Missed call"), 7, true, QStringLiteral("Bo"));
    EXPECT_EQ(sounds, 3);
    // The window is still unfocused from the last case, so the request does go to the service. The
    // sound depends on the service accepting it.
    notifier->accepts = false;
    host->notify(QStringLiteral("x"), 7, false, QStringLiteral("Bo"));
    EXPECT_EQ(sounds, 3);
    EXPECT_TRUE(log.contains(QStringLiteral("desktop: notify: the notification service refused it")));
}

TEST_F(DesktopWindowTest, AClickOpensItsChatAndBadPayloadsDoNothing)
{
    make();
    QList<std::int64_t> opened;
    auto listening = host->opens().listen([&](std::int64_t id) { opened << id; });
    window->visible = false;
    // Only a whole positive number names a chat: zero and negatives are refused, and "12abc" is
    // not read as 12.
    for (const char* payload : {"", "x", "0", "-3", "12abc"})
        notifier->click(QString::fromLatin1(payload));
    // Events settle first, so a chat opened by mistake would have reached the listener before the
    // list is checked.
    FakeClock::settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(window->visible);

    // A valid click does two things: it passes the id to the listeners and brings the hidden
    // window back with focus.
    notifier->click(QStringLiteral("42"));
    FakeClock::settle();
    EXPECT_EQ(opened, QList<std::int64_t>{42});
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
}

TEST_F(DesktopWindowTest, WithoutAServiceNothingIsOffered)
{
    notifier->ready = false;
    make();
    // Hidden, the window would otherwise qualify for a notification, so only the missing service
    // can hold this one back.
    window->visible = false;
    host->notify(QStringLiteral("b"), 1, false, QStringLiteral("t"));
    EXPECT_TRUE(notifier->shown.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("desktop: notifications ready: false")));
    EXPECT_TRUE(log.contains(QStringLiteral("desktop: notify skipped, not ready")));
}

TEST_F(DesktopWindowTest, BringToFrontRestoresShowsAndFocuses)
{
    make();
    window->visible = false;
    window->minimized = true;
    window->focused = false;
    // Drops the calls made during init, so the list below holds bringToFront's own steps in order.
    window->calls.clear();
    host->bringToFront();
    // The window is put on top only around the focus call and released afterwards, so it does not
    // stay above other windows.
    EXPECT_EQ(window->calls, (QStringList{"restore", "show", "onTop", "focus", "notOnTop"}));
    host->setFullScreen(true);
    // The state is kept both in the host's own value, which others can read, and in the platform
    // window.
    EXPECT_TRUE(host->fullScreen().value());
    EXPECT_TRUE(window->fullScreen);
}

TEST(NotificationBody, IsEscapedOnlyForAServiceThatTakesMarkup)
{
    EXPECT_EQ(platform::notificationBody(QStringLiteral("<a href=x>&</a>"), false), QStringLiteral("<a href=x>&</a>"));
    // Each character is escaped once. Replacing the ampersand after the angle brackets would turn
    // "&lt;" into "&amp;lt;".
    EXPECT_EQ(platform::notificationBody(QStringLiteral("<a href=x>&</a>"), true),
              QStringLiteral("&lt;a href=x&gt;&amp;&lt;/a&gt;"));
}

}  // namespace
}  // namespace kestu
