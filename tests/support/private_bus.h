// A session bus of the test's own: a dbus-daemon started for the fixture and
// stopped with it, so fake desktop services never meet the real desktop's.
// Its configuration is its own too: no service folders of the machine, so
// nothing is started on demand that the test did not provide itself.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include "tests/support/wait.h"

namespace kestu::tests {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus()
    {
        _daemon.kill();
        _daemon.waitForFinished();
    }

    // Starts the daemon; false when none can be started here.
    bool start()
    {
        if (!_folder.isValid())
            return false;
        const QString config = _folder.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // No <servicedir>, no <standard_session_servicedirs/>, no <include>:
        // only the names the test's own connections take exist.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" +
                   _folder.path().toUtf8() +
                   "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted(5000) || !waitUntil([&] { return _daemon.canReadLine(); }))
            return false;
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        return true;
    }
    const QString& address() const { return _address; }

private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
};

}  // namespace kestu::tests
