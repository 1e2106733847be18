// The freedesktop notifications layer against a fake notification service on
// a private bus of its own (a dbus-daemon started for the test).
#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <gtest/gtest.h>

#include "platform/desktop_shell.h"
#include "tests/support/private_bus.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Drives the notifier over a private bus against a fake service that records each call in one of
// these. The service sits on its own connection and thread; the notifier uses a second connection,
// app-bus, and gets clicks back as ActionInvoked signals sent by click(). The lists are shared
// between the threads under the service's mutex, while ids start at 1 in each test, which lets the
// tests name them directly. A test sets its callbacks after init() and before the first click.
struct Shown {
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The service's side; lives in a thread of its own, since the layer waits
// for its answers.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Read in the service's thread without the mutex, so a test that changes it must do so before
    // its notifier is initialised.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QMutex mutex;
    QList<Shown> shown;
    QList<uint> closed;
    uint lastId = 0;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        QMutexLocker lock(&mutex);
        shown << Shown{replaces, summary, body, actions, hints};
        // A replacement keeps its id and a new notification takes the next one: showing chat 42
        // twice and then chat 7 gives the ids 1, 1 and 2.
        return replaces ? replaces : ++lastId;
    }
    void CloseNotification(uint id)
    {
        QMutexLocker lock(&mutex);
        closed << id;
    }
};

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!_bus.start())
            GTEST_SKIP() << "no dbus-daemon";
        _address = _bus.address();
        _serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(_address, QStringLiteral("fake-service")));
        ASSERT_TRUE(_serviceBus->isConnected());
        _thread.start();
        // Has to come before the registration, so that no call is run in the test thread, which
        // may be waiting for that very call.
        _service.moveToThread(&_thread);
        ASSERT_TRUE(_serviceBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &_service,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(QDBusConnection::connectToBus(_address, QStringLiteral("app-bus")).isConnected());
    }

    void TearDown() override
    {
        // Once wait() returns, no slot can be running, and _service and its mutex can be
        // destroyed. After a skip the thread was never started and there is no service connection
        // to drop.
        _thread.quit();
        _thread.wait();
        if (_serviceBus)
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app-bus"));
    }

    void click(uint id, const QString& action)
    {
        // A signal without a destination is broadcast, so the notifier must tell by the id whether
        // it is meant. The arguments are the id and the action's key, in that order.
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
        signal << id << action;
        _serviceBus->send(signal);
    }

    QList<Shown> shown()
    {
        // The copy is made under the lock, so a test can look at it while the service goes on
        // recording.
        QMutexLocker lock(&_service.mutex);
        return _service.shown;
    }

    tests::PrivateSessionBus _bus;
    QString _address;
    std::unique_ptr<QDBusConnection> _serviceBus;
    QThread _thread;
    FakeNotifications _service;
};

TEST_F(NotifierTest, OnePerChatPlainBodiesAndClicksGiveThePayloadBack)
{
    auto notifier = platform::makeNotifier(QStringLiteral("app-bus"));
    ASSERT_TRUE(notifier->init(QStringLiteral("Velk")));
    QStringList clicked;
    notifier->onClick = [&](const QString& payload) { clicked << payload; };

    platform::Notification n;
    n.tag = n.payload = QStringLiteral("42");
    n.title = QStringLiteral("Ann");
    n.body = QStringLiteral("<b>x</b> & y");
    ASSERT_TRUE(notifier->show(n));
    ASSERT_TRUE(notifier->show(n));  // the same chat replaces its notification
    n.tag = n.payload = QStringLiteral("7");
    ASSERT_TRUE(notifier->show(n));

    const auto all = shown();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].replaces, 0u);
    EXPECT_EQ(all[1].replaces, 1u);
    EXPECT_EQ(all[2].replaces, 0u);
    EXPECT_EQ(all[0].summary, QStringLiteral("Ann"));
    EXPECT_EQ(all[0].body, QStringLiteral("<b>x</b> & y"));  // the service shows it as plain text
    EXPECT_TRUE(all[0].actions.contains(QStringLiteral("default")));
    EXPECT_TRUE(all[0].hints.value(QStringLiteral("suppress-sound")).toBool());

    click(1, QStringLiteral("default"));
    click(2, QStringLiteral("default"));
    click(99, QStringLiteral("default"));  // not ours
    click(1, QStringLiteral("other"));
    ASSERT_TRUE(tests::waitUntil([&] { return clicked.size() >= 2; }));
    // The wait above ends with the two expected clicks. The unknown id 99 and the unknown key
    // "other" were sent among them, so a wrongly accepted one gets time to arrive before the list
    // is compared.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, (QStringList{"42", "7"}));
}

TEST_F(NotifierTest, AServiceThatTakesMarkupGetsTheBodyEscaped)
{
    // Added before init(), because the notifier chooses plain or escaped bodies by what the
    // service says it can do.
    _service.capabilities << QStringLiteral("body-markup");
    auto notifier = platform::makeNotifier(QStringLiteral("app-bus"));
    ASSERT_TRUE(notifier->init(QStringLiteral("Velk")));
    platform::Notification n;
    n.tag = n.payload = QStringLiteral("1");
    n.body = QStringLiteral("<img src=x> & <a href=y>");
    ASSERT_TRUE(notifier->show(n));
    // Escaped exactly once: the & of &lt; must not become &amp; in its turn.
    EXPECT_EQ(shown().value(0).body, QStringLiteral("&lt;img src=x&gt; &amp; &lt;a href=y&gt;"));
}

TEST_F(NotifierTest, ButtonsComeBackWithTheirKeyAndATagCanBeClosed)
{
    auto notifier = platform::makeNotifier(QStringLiteral("app-bus"));
    ASSERT_TRUE(notifier->init(QStringLiteral("Velk")));
    QStringList got;
    notifier->onAction = [&](const QString& action, const QString& payload) { got << action + "/" + payload; };
    notifier->onClick = [&](const QString& payload) { got << "click/" + payload; };
    platform::Notification n;
    // Tag and payload differ here, so the results show which is used where: clicks give back p9,
    // while close() takes call-9.
    n.tag = QStringLiteral("call-9");
    n.payload = QStringLiteral("p9");
    n.actions = {{QStringLiteral("answer"), QStringLiteral("Answer")}, {QStringLiteral("decline"), QStringLiteral("Decline")}};
    ASSERT_TRUE(notifier->show(n));
    // The list is flat, a key followed by its label. The default action comes first, labelled with
    // the name given to init().
    EXPECT_EQ(shown().value(0).actions,
              (QStringList{"default", "Velk", "answer", "Answer", "decline", "Decline"}));
    click(1, QStringLiteral("decline"));
    click(1, QStringLiteral("default"));
    ASSERT_TRUE(tests::waitUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got, (QStringList{"decline/p9", "click/p9"}));

    EXPECT_TRUE(notifier->close(QStringLiteral("call-9")));
    // A closed tag is forgotten, so closing it again is refused just like a tag that was never
    // shown, and neither reaches the service.
    EXPECT_FALSE(notifier->close(QStringLiteral("call-9")));
    EXPECT_FALSE(notifier->close(QStringLiteral("never")));
    QMutexLocker lock(&_service.mutex);
    // Read without waiting, so close() must not return before the service has handled the call.
    EXPECT_EQ(_service.closed, QList<uint>{1});
}

TEST(NotifierWithoutService, IsNotReady)
{
    // No connection of this name is opened, so init() has no bus to ask and must say so instead of
    // waiting.
    auto notifier = platform::makeNotifier(QStringLiteral("no-such-bus"));
    EXPECT_FALSE(notifier->init(QStringLiteral("Velk")));
}

}  // namespace
}  // namespace kestu

#include "notifier_test.moc"
