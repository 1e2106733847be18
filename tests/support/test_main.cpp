// Runs GoogleTest inside a QApplication, so tests can use widgets, timers and
// sockets. Widget tests run on the offscreen platform unless told otherwise.
// After every test the process-wide services are put back (singletons.h).
// The program and the processes it starts get a temporary folder of their
// own; a run that leaves anything in it fails, naming what was left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fontconfig/fontconfig.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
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

// Every temporary file of the run goes under `folder`, the run's own: the
// program's, its libraries' and its child processes' (they inherit TMPDIR).
// Without a runtime folder of the session, Qt would make one there too.
void keepTemporaryFilesIn(const QString& folder, const QByteArray& own)
{
    QDir().mkpath(folder);
    qputenv("TMPDIR", QFile::encodeName(folder));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = own + "/xdg_runtime_dir";
        QDir().mkpath(QString::fromUtf8(runtime));
        QFile::setPermissions(QString::fromUtf8(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
}

// What a run left in its temporary folder, a line each (at most a few
// dozen); empty when nothing was left.
QStringList leftIn(const QString& folder)
{
    QStringList left;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && left.size() < 40)
        left << QDir(folder).relativeFilePath(it.next());
    return left;
}

// The run's own folder and its temporary folder inside, checked and removed
// once the program ends: after RUN_ALL_TESTS, the application and every
// object made static during the run (clips made once, a sandbox kept for all
// inputs), since those were made after the check was registered.
QTemporaryDir* ownFolder = nullptr;
QString temporaryFolder;
int runResult = 0;

void checkWhatTheRunLeft()
{
    const QStringList left = leftIn(temporaryFolder);
    delete ownFolder;
    ownFolder = nullptr;
    if (left.isEmpty())
        return;
    // A run that left files behind would, repeated, fill a small disk.
    std::fprintf(stderr, "The run left files in its temporary folder (TMPDIR):\n");
    for (const QString& line : left)
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    std::fflush(nullptr);
    std::_Exit(runResult == 0 ? 1 : runResult);
}

// Qt's font database, destroyed with the application, destroys fontconfig's
// current configuration, and asking for that configuration first loads it:
// the machine's font configuration and caches, some 26 million
// instructions, in every process whose tests laid out no text (CTest starts
// one per test). It destroys an empty configuration made current just
// before instead; one that a test loaded is destroyed as it would have
// been, only a moment sooner.
void spareTheFontConfigurationAtExit()
{
    FcConfig* empty = FcConfigCreate();
    if (!empty)
        return;
    // The current configuration holds a reference of its own.
    FcConfigSetCurrent(empty);
    FcConfigDestroy(empty);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ownFolder = new QTemporaryDir;
    const QByteArray own = ownFolder->path().toUtf8();
    leaveTheMachinesDesktop(own);
    temporaryFolder = ownFolder->filePath(QStringLiteral("tmp"));
    keepTemporaryFilesIn(temporaryFolder, own);
    std::atexit(checkWhatTheRunLeft);
    // Keep tests away from the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    {
        QApplication application(argc, argv);
        runResult = RUN_ALL_TESTS();
        spareTheFontConfigurationAtExit();
    }
    return runResult;
}
