// The display's own screen and window list, on a private Xvfb: the test
// starts the server and runs its inner part in a child process on it.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/screen_sources.h"
#include "tests/support/await.h"
#include "tests/support/xvfb_child.h"

namespace kestu::tests {
namespace {

// Runs only in the child, on the Xvfb display.
TEST(ScreenSourcesOnX11, InnerListsTheScreenAndTheClientWindowsWithPictures)
{
    // In an ordinary run this test only skips; the variable is set to 1 for the child that the
    // test below starts.
    if (qEnvironmentVariable("KESTU_SCREEN_SOURCES_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the Xvfb test";
    // The interface is null when Qt runs on a platform other than X11, so it is checked before the
    // display is taken from it.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display());
    Display* display = x11->display();
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("Picker probe ✓"));
    probe.setStyleSheet(QStringLiteral("background: #ff0000;"));
    probe.resize(200, 120);
    probe.show();
    QCoreApplication::processEvents();
    // No window manager runs: list the probe as one would.
    unsigned long ids[] = {static_cast<unsigned long>(probe.winId())};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(ids), 1);
    // Waits until the display server has handled the property, so the lister finds the probe in
    // the list.
    XSync(display, False);

    auto lister = platform::makeScreenSourceLister();
    const auto sources = await(lister->sources({320, 180}));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].id, QStringLiteral("screen:0"));
    EXPECT_EQ(sources[0].kind, platform::ScreenSourceKind::screen);
    EXPECT_EQ(sources[1].id, QStringLiteral("window:0x%1").arg(probe.winId(), 0, 16));
    EXPECT_EQ(sources[1].kind, platform::ScreenSourceKind::window);
    EXPECT_EQ(sources[1].name, QStringLiteral("Picker probe ✓"));

    const QImage screen = QImage::fromData(lister->thumbnail(sources[0].id, {320, 180}), "PNG");
    ASSERT_FALSE(screen.isNull());
    // The screen fitted whole into 320 × 180.
    const QSize whole = QGuiApplication::primaryScreen()->geometry().size() * qGuiApp->devicePixelRatio();
    EXPECT_EQ(screen.size(), whole.scaled(320, 180, Qt::KeepAspectRatio)) << whole.width() << "x" << whole.height();
    const QImage window = QImage::fromData(lister->thumbnail(sources[1].id, {320, 180}), "PNG");
    ASSERT_FALSE(window.isNull());
    // The probe of 200 × 120 is enlarged by the smaller of 320 / 200 = 1.6 and 180 / 120 = 1.5,
    // which gives 300 × 180.
    EXPECT_EQ(window.size(), QSize(300, 180));
    EXPECT_GT(qRed(window.pixel(150, 90)), 200);
    // A screen number that does not exist, a window id that is not a number, and an unknown kind:
    // each must throw rather than return an empty picture.
    for (const char* bad : {"screen:7", "window:zz", "disk:1"})
        EXPECT_THROW(lister->thumbnail(QString::fromLatin1(bad), {320, 180}), std::runtime_error) << bad;
}

TEST(ScreenSourcesOnX11, ListsTheDisplaysScreensAndWindows)
{
    // Keeps the child from starting a further display and child of its own.
    if (isXvfbChild("KESTU_SCREEN_SOURCES_CHILD"))
        GTEST_SKIP();
    // The inner test is named by a string, so renaming it means changing this too.
    const XvfbChildRun run = runTestOnPrivateXvfb(
        QStringLiteral("ScreenSourcesOnX11.InnerListsTheScreenAndTheClientWindowsWithPictures"),
        "KESTU_SCREEN_SOURCES_CHILD");
    // A machine without Xvfb skips the test rather than failing it.
    if (!run.xvfb)
        GTEST_SKIP() << "no Xvfb here";
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
}  // namespace kestu::tests
