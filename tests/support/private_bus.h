// A session bus of the test's own: a dbus-daemon started for the fixture and
// stopped with it, so fake desktop services never meet the real desktop's.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>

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
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted(5000) || !waitUntil([&] { return _daemon.canReadLine(); }))
            return false;
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        return true;
    }
    const QString& address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
};

}  // namespace kestu::tests
