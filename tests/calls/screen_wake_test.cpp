// The display wake lock against fake ScreenSaver and portal services on a
// private bus (a dbus-daemon started for the test).
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

#include "platform/screen_wake.h"
#include "tests/support/private_bus.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QMutex mutex;
    QStringList calls;
    uint next = 40;

public Q_SLOTS:
    uint Inhibit(const QString& app, const QString&)
    {
        QMutexLocker lock(&mutex);
        calls << "Inhibit " + app;
        // Counts up before returning, so the first cookie is 41 and the second 42.
        return ++next;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }
};

// Answers with an object path instead of a cookie; the hold is ended by calling Close on the
// object at that path.
class FakePortalInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    QMutex mutex;
    QStringList calls;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options)
    {
        QMutexLocker lock(&mutex);
        // Notes only whether a reason was given, so the tests don't depend on its wording.
        calls << QStringLiteral("Inhibit %1 %2").arg(flags).arg(options.value("reason").toString().isEmpty() ? "without a reason" : "with a reason");
        // Must be the same path at which offerPortal registers the request object, or Close finds
        // nothing there.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/k1"));
    }
};

class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    QMutex mutex;
    int closed = 0;

public Q_SLOTS:
    void Close()
    {
        QMutexLocker lock(&mutex);
        ++closed;
    }
};

class ScreenWakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs, with no service
        // connection and the thread not started.
        if (!_bus.start())
            GTEST_SKIP() << "no dbus-daemon";
        _address = _bus.address();
        _serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(_address, QStringLiteral("wake-services")));
        ASSERT_TRUE(_serviceBus->isConnected());
        _thread.start();
        // The slots then run on the service thread, so a call that blocks the test thread can
        // still be answered.
        _saver.moveToThread(&_thread);
        _portal.moveToThread(&_thread);
        _request.moveToThread(&_thread);
        // Qt keeps connections by name for the whole process; the lock finds this one by
        // "wake-app".
        ASSERT_TRUE(QDBusConnection::connectToBus(_address, QStringLiteral("wake-app")).isConnected());
    }
    void TearDown() override
    {
        // The thread has to end before the fakes are destroyed, as they belong to it.
        _thread.quit();
        _thread.wait();
        if (_serviceBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("wake-services"));
        // A name left connected would hand the next test the old connection instead of one to its
        // own new bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("wake-app"));
    }
    void offerScreenSaver()
    {
        ASSERT_TRUE(_serviceBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &_saver,
                                                QDBusConnection::ExportAllSlots));
    }
    void offerPortal()
    {
        ASSERT_TRUE(_serviceBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &_portal,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/k1"),
                                                &_request, QDBusConnection::ExportAllSlots));
    }
    QStringList saverCalls()
    {
        // Returns a copy taken under the mutex, as a slot may be appending on the other thread.
        QMutexLocker lock(&_saver.mutex);
        return _saver.calls;
    }

    tests::PrivateSessionBus _bus;
    QString _address;
    std::unique_ptr<QDBusConnection> _serviceBus;
    QThread _thread;
    FakeScreenSaver _saver;
    FakePortalInhibit _portal;
    FakePortalRequest _request;
};

TEST_F(ScreenWakeTest, theScreenSaverIsInhibitedOnceAndReleasedWithItsCookie)
{
    offerScreenSaver();
    auto lock = platform::makeDisplayWakeLock("Velk", "wake-app");
    EXPECT_TRUE(lock->set(true));
    EXPECT_TRUE(lock->set(true));  // already held: no second inhibit
    EXPECT_TRUE(lock->held());
    EXPECT_TRUE(lock->set(false));
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(lock->set(true));
    lock.reset();  // going away releases the hold
    // Each release carries the cookie of its own Inhibit: 41 for the first hold, 42 for the
    // second, which the destructor gives back. The repeated set(true) leaves no entry.
    EXPECT_EQ(saverCalls(), QStringList({"Inhibit Velk", "UnInhibit 41", "Inhibit Velk", "UnInhibit 42"}));
}

TEST_F(ScreenWakeTest, withoutAScreenSaverThePortalServesAndWithNeitherNothingIsHeld)
{
    auto none = platform::makeDisplayWakeLock("Velk", "wake-app");
    // With no service on the bus set(true) reports failure and nothing counts as held; letting go
    // of nothing still succeeds.
    EXPECT_FALSE(none->set(true));
    EXPECT_FALSE(none->held());
    EXPECT_TRUE(none->set(false));

    offerPortal();
    // A fresh lock, made once the portal is on the bus and still without a screen saver service.
    auto lock = platform::makeDisplayWakeLock("Velk", "wake-app");
    EXPECT_TRUE(lock->set(true));
    EXPECT_TRUE(lock->set(false));
    {
        QMutexLocker guard(&_portal.mutex);
        EXPECT_EQ(_portal.calls, QStringList({"Inhibit 8 with a reason"}));
    }
    QMutexLocker guard(&_request.mutex);
    // One set(false) closes the request exactly once.
    EXPECT_EQ(_request.closed, 1);
}

}  // namespace
}  // namespace kestu

#include "screen_wake_test.moc"
