// Runs GoogleTest inside a QApplication, so tests can use widgets, timers and
// sockets. Widget tests run on the offscreen platform unless told otherwise.
// After every test the process-wide services are put back (singletons.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "tests/support/singletons.h"

// A test never needs what it wrote to outlast a power cut, and each flush
// waits for the disk, the longer the busier it is (the chat tests flush
// about 50 times each, the theme tests about 12). Defined in the program,
// these come before the C library's for the program's own code and for every
// library it loads (Qt's saved files); a bad descriptor still fails.
extern "C" int fsync(int fd) { return ::fcntl(fd, F_GETFD) == -1 ? -1 : 0; }
extern "C" int fdatasync(int fd) { return ::fcntl(fd, F_GETFD) == -1 ? -1 : 0; }

namespace {

class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
    // Runs once the test's fixture is destroyed.
    void OnTestEnd(const ::testing::TestInfo&) override { kestu::tests::resetSingletons(); }
};

// Nothing of the machine's desktop is reached: no session bus (its keyring,
// portals, notifications), no sound server, no display and none of the
// user's folders. A test that needs one starts its own (PrivateSessionBus,
// PrivatePulse, XvfbChild) and points at it.
void leaveTheMachinesDesktop(const QByteArray& own)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + own + "/no-session-bus");
    qputenv("PULSE_SERVER", "unix:" + own + "/no-sound-server");
    qputenv("GSETTINGS_BACKEND", "memory");
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(folder, own + '/' + QByteArray(folder).toLower());
    // Test mode keeps its folders under the home folder (~/.qttest/<name>),
    // one per program: cases of one program run side by side would share
    // them, and one case's clean-up would pull another's files away.
    qputenv("HOME", own);
    // GStreamer's list of the plugins installed, which it would otherwise
    // scan again into every fresh cache folder (seconds per program): one
    // for all test programs, away from the user's cache.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", QDir::tempPath().toUtf8() + "/kestu-tests-gstreamer-" + QByteArray::number(getuid()) +
                                    ".bin");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir own;
    leaveTheMachinesDesktop(own.path().toUtf8());
    // Keep tests away from the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
