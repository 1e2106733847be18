// Runs one test of this program again in a child process on a private Xvfb
// display with the xcb platform, for what only a real X server shows
// (window pictures, OpenGL windows). The child knows it is the child by
// `childFlag` set to "1" in its environment.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace kestu::tests {

struct XvfbChildRun {
    bool xvfb = false;  // false: no Xvfb could be started here
    bool ended = false;
    int exitCode = -1;
    QByteArray output;
    bool passed() const { return ended && exitCode == 0 && output.contains("[  PASSED  ] 1 test"); }
};

inline bool isXvfbChild(const char* childFlag) { return qEnvironmentVariable(childFlag) == QLatin1String("1"); }

inline XvfbChildRun runTestOnPrivateXvfb(const QString& gtestFilter, const char* childFlag, int timeoutMs = 60000)
{
    XvfbChildRun run;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        return run;
    // Xvfb writes its display number once it takes connections.
    const QString number =
        xvfb.waitForReadyRead(10000) ? QString::fromLatin1(xvfb.readLine()).trimmed() : QString();
    if (number.isEmpty()) {
        xvfb.kill();
        xvfb.waitForFinished(5000);
        return run;
    }
    run.xvfb = true;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    run.ended = child.waitForFinished(timeoutMs);
    if (!run.ended)
        child.kill();
    run.output = child.readAll();
    run.exitCode = child.exitCode();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return run;
}

}  // namespace kestu::tests
