// A private PulseAudio server for tests: its own runtime folder and socket,
// nothing shared with the desktop's. PULSE_SERVER points at it while it runs.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "tests/support/wait.h"

namespace kestu::tests {

// Call start() before pactl(): the socket path is empty until then.
class PrivatePulse {
public:
    // `modules` are extra "-L" module lines loaded at start.
    bool start(const QStringList& modules = {QStringLiteral("module-null-sink sink_name=base"),
                                             QStringLiteral("module-null-source source_name=desk_mic")})
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !_dir.isValid())
            return false;
        // The socket lies in this object's own temporary folder, so servers of tests running side
        // by side do not collide.
        _socket = _dir.path() + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
        env.insert(QStringLiteral("HOME"), _dir.path());
        _server.setProcessEnvironment(env);
        // "-n" skips the default script, so only the modules listed here are loaded. Without
        // daemonizing, the child process is the server itself and can be stopped through _server;
        // the negative idle time keeps it running while no client is connected.
        QStringList arguments{QStringLiteral("-n"),
                              QStringLiteral("--daemonize=no"),
                              QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--disable-shm"),
                              QStringLiteral("-L"),
                              QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + _socket};
        for (const QString& module : modules)
            arguments << QStringLiteral("-L") << module;
        _server.start(program, arguments);
        if (!_server.waitForStarted(5000))
            return false;
        // Kept before the variable is overwritten, for the destructor to put back.
        _before = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + _socket).toUtf8());
        // A started process may not be listening yet, so pactl is asked until it exits with 0, for
        // up to 10 seconds.
        return tests::waitUntil([this] { return pactl({QStringLiteral("info")}) == 0; }, 10000);
    }
    ~PrivatePulse()
    {
        // qgetenv gives an empty array for an unset variable, hence the removal in that case.
        if (_server.state() != QProcess::NotRunning) {
            // Back to what the test program had (none of the machine's).
            if (_before.isEmpty())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", _before);
            _server.terminate();
            _server.waitForFinished(3000);
        }
    }
    int pactl(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        // The server is named explicitly, so the call does not depend on PULSE_SERVER.
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=unix:") + _socket} + args);
        p.waitForFinished(5000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // -1 marks a crash, apart from the exit codes pactl itself returns.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    QTemporaryDir _dir;
    QString _socket;
    QByteArray _before;
    QProcess _server;
};

}  // namespace kestu::tests
