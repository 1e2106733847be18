// Showing a file in the file manager against a fake FileManager1 on a
// private bus of its own (a dbus-daemon started for the test).
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include "platform/file_actions.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/private_bus.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Shows a file through a real D-Bus round trip on a private bus. The fixture exports the fake
// under the file manager's well-known name on one connection, and the code under test calls it
// over a second one named reveal-bus. The fake runs on a thread of its own and just records what
// it was asked, under a mutex that the test thread also takes in shown(). SetUp() opens both
// connections before a test makes its actions object.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QMutex mutex;
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        QMutexLocker lock(&mutex);
        shown << uris;
        startupIds << startupId;
    }
};

class FileRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!_bus.start())
            GTEST_SKIP() << "no dbus-daemon";
        _address = _bus.address();
        _serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(_address, QStringLiteral("fake-file-manager")));
        ASSERT_TRUE(_serviceBus->isConnected());
        _thread.start();
        // Moved before it is registered on the bus, so calls run in _thread's event loop and get
        // their reply even while the test thread is blocked.
        _service.moveToThread(&_thread);
        ASSERT_TRUE(_serviceBus->registerService(QStringLiteral("org.freedesktop.FileManager1")));
        ASSERT_TRUE(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &_service,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(QDBusConnection::connectToBus(_address, QStringLiteral("reveal-bus")).isConnected());
    }

    void TearDown() override
    {
        // The thread has to stop first: _service is destroyed before _thread, and a QThread
        // destroyed while running aborts the program. This also runs after a skip in SetUp(), when
        // the thread never started and _serviceBus is null.
        _thread.quit();
        _thread.wait();
        if (_serviceBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reveal-bus"));
    }

    // An empty file of that name in the test's folder.
    QString emptyFile(const QString& name)
    {
        const QString path = _folder.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QList<QStringList> shown()
    {
        QMutexLocker lock(&_service.mutex);
        return _service.shown;
    }

    tests::PrivateSessionBus _bus;
    QString _address;
    std::unique_ptr<QDBusConnection> _serviceBus;
    QThread _thread;
    FakeFileManager _service;
    tests::TempAppFolder _folder;
};

TEST_F(FileRevealTest, ShowItemsGetsTheFileAsAnEncodedUri)
{
    const QString path = emptyFile(QStringLiteral("a b#c.txt"));
    auto actions = platform::makeFileActions(QStringLiteral("reveal-bus"));
    EXPECT_TRUE(actions->reveal(path));
    ASSERT_TRUE(tests::waitUntil([&] { return shown().size() == 1; }));
    const QStringList uris = shown().front();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), path);
    // The round trip above would still pass with a raw space. This pins the encoding itself: the
    // space becomes %20 and the # becomes %23, since a bare # would start a URL fragment.
    EXPECT_TRUE(uris[0].contains(QStringLiteral("a%20b%23c.txt")));
}

// A bus where nobody owns FileManager1: no answer, and nothing else is
// launched behind the caller's back.
TEST_F(FileRevealTest, NoFileManagerOnTheBusIsNoAnswer)
{
    const QString path = emptyFile(QStringLiteral("x.txt"));
    // Just the name is given up; the object stays exported on the connection, so a call addressed
    // to the name finds no owner.
    ASSERT_TRUE(_serviceBus->unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    auto actions = platform::makeFileActions(QStringLiteral("reveal-bus"));
    EXPECT_FALSE(actions->reveal(path));
    EXPECT_TRUE(shown().isEmpty());
}

}  // namespace
}  // namespace kestu

#include "file_reveal_test.moc"
