// The tests' own session bus knows only the names its connections take:
// none of the machine's services can be started on it, and the machine's
// own session bus is out of the test program's reach.
#include <gtest/gtest.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include "tests/support/private_bus.h"

namespace kestu {
namespace {

TEST(PrivateSessionBusTest, NothingOfTheMachineIsStartedOnDemand)
{
    tests::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("isolation"));
    ASSERT_TRUE(connection.isConnected());
    const QDBusMessage names = connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    ASSERT_EQ(names.type(), QDBusMessage::ReplyMessage) << names.errorMessage().toStdString();
    EXPECT_EQ(names.arguments().value(0).toStringList(), QStringList{QStringLiteral("org.freedesktop.DBus")});
    // A desktop portal, whether or not this machine has one, is not there.
    const QDBusMessage portal = connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    EXPECT_EQ(portal.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(portal.errorName(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    QDBusConnection::disconnectFromBus(QStringLiteral("isolation"));
}

TEST(PrivateSessionBusTest, TheMachinesSessionBusIsOutOfReach)
{
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
}

}  // namespace
}  // namespace kestu
