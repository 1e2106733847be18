/*
 * Keeps the display awake over D-Bus. set() compares the wish with what is held and then takes or
 * releases: taking tries the screen saver service first and the desktop portal second, and
 * remembers the cookie or the handle it was given. That one value is the whole state, and it also
 * decides which service is told on release. Calls block the calling thread until a reply or the
 * timeout.
 */
#include "platform/screen_wake.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>

namespace kestu::platform {

namespace {

// A wake-lock call never holds the UI for long.
constexpr int screenWakeTimeoutMs = 1500;

class DBusDisplayWakeLock final : public DisplayWakeLock {
public:
    // A bus name picks a connection already registered with Qt under that name; it does not open a
    // new one.
    DBusDisplayWakeLock(QString appName, const QString& busName)
        : _appName(std::move(appName))
        , _bus(busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName))
    {
    }
    // Ends a lock still held, which may block for up to the timeout; with nothing held no call is
    // made.
    ~DBusDisplayWakeLock() override { set(false); }

    bool held() const override { return _cookie != 0 || !_portalHandle.isEmpty(); }

    bool set(bool on) override
    {
        // Asking for the present state succeeds without a call, so repeated requests do not pile
        // up locks that a single release could not undo.
        if (on == held())
            return true;
        return on ? take() : release();
    }

private:
    // Runs only while nothing is held and stops at the first success, so cookie and handle are
    // never both set. If neither service answers, it can block for two timeouts, 3 seconds.
    bool take()
    {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                   QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                   QStringLiteral("org.freedesktop.ScreenSaver"),
                                                   QStringLiteral("Inhibit"));
        call << _appName << QStringLiteral("In a call or playing media");
        QDBusReply<uint> cookie = _bus.call(call, QDBus::Block, screenWakeTimeoutMs);
        // A cookie of 0 is treated as a refusal, because 0 means "not held" in this class and such
        // a lock could never be released.
        if (cookie.isValid() && cookie.value() != 0) {
            _cookie = cookie.value();
            return true;
        }
        auto portal = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                     QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                     QStringLiteral("Inhibit"));
        // 8: idle.
        portal << QString() << uint(8)
               << QVariantMap{{QStringLiteral("reason"), QStringLiteral("In a call or playing media")}};
        // The flags above must be a uint: D-Bus matches argument types exactly, and a plain int
        // would be sent as another type.
        QDBusReply<QDBusObjectPath> handle = _bus.call(portal, QDBus::Block, screenWakeTimeoutMs);
        if (handle.isValid() && !handle.value().path().isEmpty()) {
            _portalHandle = handle.value().path();
            return true;
        }
        return false;
    }

    bool release()
    {
        QDBusMessage call;
        // The message is built before the fields are cleared, as it carries the cookie or is
        // addressed to the handle. Without a cookie the lock must be the portal's, since set()
        // calls this only while one is held.
        if (_cookie != 0) {
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                  QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                  QStringLiteral("org.freedesktop.ScreenSaver"),
                                                  QStringLiteral("UnInhibit"));
            call << _cookie;
        } else {
            call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), _portalHandle,
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close"));
        }
        // Forgotten either way: a service that went away holds nothing.
        _cookie = 0;
        _portalHandle.clear();
        QDBusMessage reply = _bus.call(call, QDBus::Block, screenWakeTimeoutMs);
        // False tells that the service did not confirm; held() is false by then in either case,
        // and a later set(true) starts afresh.
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QString _appName;
    QDBusConnection _bus;
    uint _cookie = 0;
    QString _portalHandle;
};

}  // namespace

std::unique_ptr<DisplayWakeLock> makeDisplayWakeLock(const QString& appName, const QString& busName)
{
    return std::make_unique<DBusDisplayWakeLock>(appName, busName);
}

}  // namespace kestu::platform
