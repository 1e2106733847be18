// A real window shared through ximagesrc on a private Xvfb: its pictures
// arrive, and closing or hiding it ends the capture with the reason. The
// test starts the server and runs its inner part in a child process on it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "platform/call_media.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb_child.h"

namespace kestu::tests {
namespace {

using namespace kestu::platform;

bool screenX11Child() { return qEnvironmentVariable("KESTU_CALL_SCREEN_CHILD") == QLatin1String("1"); }

// What the shared window looked like last.
struct ScreenX11Eye {
    std::mutex mutex;
    QImage last;
    int count = 0;
};

std::unique_ptr<QWidget> screenX11Window(const char* colour)
{
    auto window = std::make_unique<QWidget>();
    window->setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromLatin1(colour)));
    window->resize(320, 240);
    window->show();
    waitUntil([&] { return window->isVisible(); }, 1000);
    waitUntil([] { return false; }, 300);  // mapped and painted
    return window;
}

TEST(CallScreenOnX11, InnerASharedWindowArrivesAndItsEndIsNoticed)
{
    if (!screenX11Child())
        GTEST_SKIP() << "runs inside the Xvfb test";
    std::unique_ptr<RtcEngine> engine;
    try {
        engine = makeGstRtcEngine(RtcMediaSettings{});
    } catch (const RtcError& error) {
        GTEST_SKIP() << error.what();
    }

    // The window's own pictures, at its size.
    auto red = screenX11Window("#ff0000");
    auto shared = engine->openScreen(RtcScreenCapture{quint64(red->winId()), {}, 15});
    auto eye = std::make_shared<ScreenX11Eye>();
    shared->addFrameSink([eye](const QImage& picture) {
        std::lock_guard lock(eye->mutex);
        eye->last = picture.copy();
        ++eye->count;
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(eye->mutex);
        return eye->count >= 3;
    }, 10000));
    {
        std::lock_guard lock(eye->mutex);
        EXPECT_EQ(eye->last.size(), QSize(320, 240));
        EXPECT_GT(qRed(eye->last.pixel(160, 120)), 200);
        EXPECT_LT(qGreen(eye->last.pixel(160, 120)), 60);
    }
    EXPECT_EQ(shared->failure(), QString());

    // Hidden: unmapped, the capture ends.
    red->hide();
    EXPECT_TRUE(waitUntil([&] { return !shared->failure().isEmpty(); }, 3000));
    EXPECT_EQ(shared->failure(), QStringLiteral("the shared window is no longer shown"));
    shared->stop();
    EXPECT_EQ(shared->failure(), QString());

    // Closed: destroyed, the capture ends and the program goes on.
    auto blue = screenX11Window("#0000ff");
    auto closing = engine->openScreen(RtcScreenCapture{quint64(blue->winId()), {}, 15});
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(closing->failure(), QString());
    blue.reset();
    EXPECT_TRUE(waitUntil([&] { return !closing->failure().isEmpty(); }, 3000));
    EXPECT_EQ(closing->failure(), QStringLiteral("the shared window was closed"));
    closing->stop();

    // A whole screen has no window to lose.
    auto screen = engine->openScreen(RtcScreenCapture{0, {}, 15});
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(screen->failure(), QString());
    screen->stop();
}

TEST(CallScreenOnX11, ASharedWindowArrivesAndItsEndIsNoticed)
{
    if (screenX11Child())
        GTEST_SKIP();
    if (!rtcCaptureAvailable())
        GTEST_SKIP() << "no GStreamer capture here";
    const XvfbChildRun run = runTestOnPrivateXvfb(
        QStringLiteral("CallScreenOnX11.InnerASharedWindowArrivesAndItsEndIsNoticed"), "KESTU_CALL_SCREEN_CHILD");
    if (!run.xvfb)
        GTEST_SKIP() << "no Xvfb here";
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
}  // namespace kestu::tests
