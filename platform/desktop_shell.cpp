/*
 * Connects the application to the desktop around it: the main window, the tray icon and the
 * notification service on D-Bus. The window host filters Qt events, turning window changes into
 * onEvent calls and presses on a frameless border into system resizes. The tray and the notifier
 * pass user actions back through callbacks, which may be left empty. The notifier needs init()
 * before show(), since init() learns the service's abilities and subscribes to its signals; tables
 * from tag to id and from id to payload then link those signals to what was shown.
 */
#include "platform/desktop_shell.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

namespace kestu::platform {

namespace {

// How close to the border of a frameless window a press resizes it.
constexpr int kEdge = 6;

// Works on a window it does not own. The guarded pointer turns null when the widget is deleted;
// queries then answer false or empty, and commands do nothing.
class QtWindowHost final : public QObject, public WindowHost {
public:
    // The window must not be null and the application object must exist, as both are used at once.
    explicit QtWindowHost(QWidget* window)
        : _window(window)
    {
        _window->installEventFilter(this);
        // Mouse events go to the child widget under the pointer, so border presses are caught at
        // the application and not at the window.
        qApp->installEventFilter(this);
    }
    ~QtWindowHost() override
    {
        // The application object may already be gone when the host is destroyed late in shutdown.
        if (qApp)
            qApp->removeEventFilter(this);
    }

    bool isVisible() const override { return _window && _window->isVisible(); }
    bool isMinimized() const override { return _window && _window->isMinimized(); }
    bool isMaximized() const override { return _window && _window->isMaximized(); }
    bool isFocused() const override { return _window && _window->isActiveWindow(); }
    QRectF bounds() const override { return _window ? QRectF(_window->geometry()) : QRectF(); }
    void setBounds(const QRectF& bounds) override
    {
        if (_window)
            _window->setGeometry(bounds.toRect());
    }
    void resize(const QSizeF& size) override
    {
        if (_window)
            _window->resize(size.toSize());
    }
    // Uses the area left free by panels. An 800x600 window in a free area of 1920x1040 at the
    // origin lands at x 560, y 220.
    void centre() override
    {
        if (!_window)
            return;
        QScreen* screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = _window->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        _window->setGeometry(frame);
    }
    QList<QRectF> screens() const override
    {
        QList<QRectF> out;
        for (QScreen* screen : QGuiApplication::screens())
            out << QRectF(screen->availableGeometry());
        return out;
    }
    // A prefix match, so variants such as wayland-egl count as well.
    bool canPlace() const override { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

    void show() override
    {
        if (_window)
            _window->show();
    }
    void hide() override
    {
        if (_window)
            _window->hide();
    }
    void focus() override
    {
        if (!_window)
            return;
        _window->raise();
        _window->activateWindow();
    }
    void minimize() override
    {
        if (_window)
            _window->showMinimized();
    }
    // Clears only the minimized bit, so a window that was maximized before comes back maximized;
    // showNormal() would lose that.
    void restore() override
    {
        if (_window)
            _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    }
    void maximize() override
    {
        if (_window)
            _window->showMaximized();
    }
    void unmaximize() override
    {
        if (_window)
            _window->showNormal();
    }
    // Sets the flag on the native window, because changing a widget's window flags hides the
    // widget. It has an effect only once the native window exists.
    void setAlwaysOnTop(bool on) override
    {
        if (!_window || !_window->windowHandle())
            return;
        _window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
    }
    void setFullScreen(bool on) override
    {
        if (!_window)
            return;
        if (on)
            _window->showFullScreen();
        else
            _window->showNormal();
    }
    void setPreventClose(bool on) override { _preventClose = on; }
    // Changing this flag hides a visible widget, so call it before show(), or call show() again
    // afterwards.
    void setFrameless() override
    {
        if (_window)
            _window->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    void setIconPath(const QString& path) override
    {
        if (_window)
            _window->setWindowIcon(QIcon(path));
    }
    // Hands the drag to the window manager, which also works where a program may not place its own
    // window. Call it while the mouse button is down.
    void startMove() override
    {
        if (_window && _window->windowHandle())
            _window->windowHandle()->startSystemMove();
    }
    // Lifts the close prevention first; otherwise close() would only raise another closeRequest.
    void destroy() override
    {
        if (!_window)
            return;
        // The window belongs to the program; it is closed, not deleted.
        _preventClose = false;
        _window->close();
    }

protected:
    // Returning true swallows an event, false lets it go on to its receiver. Events of the window
    // itself go to windowEvent(); from other objects only presses and moves matter, as this runs
    // for the whole application.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!_window)
            return false;
        if (watched == _window)
            return windowEvent(event);
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)
            return pointerEvent(watched, static_cast<QMouseEvent*>(event));
        return false;
    }

private:
    void report(WindowEvent event)
    {
        if (onEvent)
            onEvent(event);
    }

    bool windowEvent(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::Close:
            // Ignoring the event makes close() fail and keeps the window open; returning true
            // keeps it from the widget's own handler. The listener then decides, and can end the
            // matter with destroy().
            if (_preventClose) {
                event->ignore();
                report(WindowEvent::closeRequest);
                return true;
            }
            return false;
        case QEvent::WindowActivate: report(WindowEvent::focus); break;
        case QEvent::WindowDeactivate: report(WindowEvent::blur); break;
        case QEvent::Move: report(WindowEvent::move); break;
        case QEvent::Resize: report(WindowEvent::resize); break;
        // Qt sends this event after the change, so the old state comes from the event and the new
        // one from the window. The minimized and maximized bits are compared separately: going
        // from minimized straight to maximized reports restore, then maximize.
        case QEvent::WindowStateChange: {
            const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            const auto now = _window->windowState();
            if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
                report(WindowEvent::minimize);
            else if (!(now & Qt::WindowMinimized) && (before & Qt::WindowMinimized))
                report(WindowEvent::restore);
            if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized))
                report(WindowEvent::maximize);
            else if (!(now & Qt::WindowMaximized) && (before & Qt::WindowMaximized))
                report(WindowEvent::unmaximize);
            break;
        }
        default: break;
        }
        return false;
    }

    // The frameless window's borders resize it, as a system frame would.
    bool pointerEvent(QObject* watched, QMouseEvent* event)
    {
        // The application filter also sees objects that are not widgets, and widgets of other
        // windows such as menus and dialogs. A maximized or full-screen window has no borders to
        // drag.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != _window || _window->isMaximized() || _window->isFullScreen()
            || !(_window->windowFlags() & Qt::FramelessWindowHint))
            return false;
        // Converts from global coordinates because the event's own position is relative to the
        // child that received it.
        const QPoint at = _window->mapFromGlobal(event->globalPosition().toPoint());
        // Two edges together make a corner. In a window 800 wide, x from 0 to 5 is the left edge
        // and 794 to 799 the right, so a press at (3, 2) gives left and top.
        Qt::Edges edges;
        if (at.x() < kEdge)
            edges |= Qt::LeftEdge;
        if (at.x() >= _window->width() - kEdge)
            edges |= Qt::RightEdge;
        if (at.y() < kEdge)
            edges |= Qt::TopEdge;
        if (at.y() >= _window->height() - kEdge)
            edges |= Qt::BottomEdge;
        // With no button held, a move only updates the cursor shape and is passed on to the
        // widget. Qt sends such moves only to widgets that track the mouse.
        if (event->type() == QEvent::MouseMove && event->buttons() == Qt::NoButton) {
            const bool diagonalA = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
            const bool diagonalB = edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge);
            if (!edges) {
                // Resets only a cursor set here, so moves inside the window do not clear one that
                // other code has chosen.
                if (_shaped) {
                    _window->unsetCursor();
                    _shaped = false;
                }
            } else {
                _window->setCursor(diagonalA   ? Qt::SizeFDiagCursor
                                   : diagonalB ? Qt::SizeBDiagCursor
                                   : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                                               : Qt::SizeVerCursor);
                _shaped = true;
            }
            return false;
        }
        // The result of the call decides: if the system takes over the resize, the press is
        // swallowed; if not, the widget gets it as usual.
        if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton && edges
            && _window->windowHandle())
            return _window->windowHandle()->startSystemResize(edges);
        return false;
    }

    QPointer<QWidget> _window;
    bool _preventClose = false;
    // True while the window shows a resize cursor set by pointerEvent().
    bool _shaped = false;
};

class QtSystemTray final : public SystemTray {
public:
    QtSystemTray()
    {
        // This class is not a QObject, so the icon serves as context and the connection ends with
        // it.
        QObject::connect(&_icon, &QSystemTrayIcon::activated, &_icon, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger && onLeftClick)
                onLeftClick();
            else if (why == QSystemTrayIcon::Context && onRightClick)
                onRightClick();
        });
    }
    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    // Also shows the icon, so this is the call that makes it appear, and that brings it back after
    // remove().
    void setIconPath(const QString& path) override
    {
        _icon.setIcon(QIcon(path));
        _icon.show();
    }
    void setToolTip(const QString& text) override { _icon.setToolTip(text); }
    void setMenu(const QList<TrayItem>& items) override
    {
        // Deletes the old actions, which the menu owns, along with their handlers, so the list
        // given replaces the former menu.
        _menu.clear();
        for (const TrayItem& item : items) {
            if (item.key.isEmpty()) {
                _menu.addSeparator();
                continue;
            }
            // The handler runs long after this call, so it keeps its own copy of the key.
            const QString key = item.key;
            _menu.addAction(item.label, &_menu, [this, key] {
                if (onItem)
                    onItem(key);
            });
        }
        _icon.setContextMenu(&_menu);
    }
    void popUpMenu() override { _menu.popup(QCursor::pos()); }
    void remove() override { _icon.hide(); }

private:
    QSystemTrayIcon _icon;
    QMenu _menu;
};

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Q_OBJECT and the slots are needed because QtDBus connects signals by slot name.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    // A given name must be that of a connection already registered with QtDBus; otherwise it is
    // not connected and init() returns false.
    explicit DBusNotifier(const QString& busName)
        : _bus(busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName))
    {
    }

    bool init(const QString& appName) override
    {
        _appName = appName;
        if (!_bus.isConnected())
            return false;
        QDBusInterface service(kService, kPath, kService, _bus);
        service.setTimeout(3000);
        // Doubles as a test that a service answers. With the 3 s timeout, a hanging service delays
        // the caller only so long and then counts as absent.
        const QDBusReply<QStringList> capabilities = service.call(QStringLiteral("GetCapabilities"));
        if (!capabilities.isValid())
            return false;
        _markup = capabilities.value().contains(QStringLiteral("body-markup"));
        // The slot signatures are strings matched at run time, so renaming a slot or changing its
        // parameters still compiles but stops the signals from arriving.
        _bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        _bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                     SLOT(closed(uint, uint)));
        return true;
    }

    bool show(const Notification& n) override
    {
        QDBusInterface service(kService, kPath, kService, _bus);
        service.setTimeout(3000);
        QVariantMap hints;
        hints.insert(QStringLiteral("suppress-sound"), n.silent);
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velk"));
        // Id 0 asks for a new notification, a known id replaces the one on screen. An empty tag is
        // a key like any other, so notifications without a tag replace each other.
        const uint replaces = _byTag.value(n.tag, 0);
        // The service expects a flat list of alternating keys and labels. One button ("reply",
        // "Reply") gives default, the application's name, reply, Reply; the default pair stands
        // for a click on the notification itself.
        QStringList actions{QStringLiteral("default"), _appName};
        for (const auto& [key, label] : n.actions)
            actions << key << label;
        const QDBusReply<uint> id = service.call(QStringLiteral("Notify"), _appName, replaces, n.iconPath, n.title,
                                                 notificationBody(n.body, _markup), actions, hints, -1);
        if (!id.isValid())
            return false;
        // Recorded only after the service accepts, so a failed show() leaves the entries of an
        // earlier notification with this tag as they were.
        _byTag.insert(n.tag, id.value());
        _payloads.insert(id.value(), n.payload);
        return true;
    }

    bool close(const QString& tag) override
    {
        const uint id = _byTag.value(tag, 0);
        if (id == 0)
            return false;
        QDBusInterface service(kService, kPath, kService, _bus);
        service.setTimeout(3000);
        service.call(QStringLiteral("CloseNotification"), id);
        // Forgets the notification at once, without waiting for the service's signal. When that
        // signal comes, it finds nothing left to remove.
        closed(id, 3);
        return true;
    }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action)
    {
        // The service's signals can concern other programs' notifications; only ids shown from
        // here are answered.
        if (!_payloads.contains(id))
            return;
        // A copy, because the callback may call close(), which removes the entry.
        const QString payload = _payloads.value(id);
        if (action == QLatin1String("default")) {
            if (onClick)
                onClick(payload);
        } else if (onAction) {
            onAction(action, payload);
        }
    }
    // Removes both directions of the link. Tags are searched by id, since the signal carries no
    // tag; the closing reason is not used.
    void closed(uint id, uint)
    {
        _payloads.remove(id);
        for (auto it = _byTag.begin(); it != _byTag.end();) {
            if (it.value() == id)
                it = _byTag.erase(it);
            else
                ++it;
        }
    }

private:
    QDBusConnection _bus;
    QString _appName;
    bool _markup = false;
    QHash<QString, uint> _byTag;
    QHash<uint, QString> _payloads;
};

}  // namespace

std::unique_ptr<WindowHost> makeWindowHost(QWidget* window) { return std::make_unique<QtWindowHost>(window); }
std::unique_ptr<SystemTray> makeSystemTray() { return std::make_unique<QtSystemTray>(); }
std::unique_ptr<Notifier> makeNotifier(const QString& busName) { return std::make_unique<DBusNotifier>(busName); }

QString notificationBody(const QString& plain, bool markup)
{
    if (!markup)
        return plain;
    QString out;
    out.reserve(plain.size());
    // Works character by character in one pass, so the ampersands it adds are not escaped again:
    // R&D becomes R&amp;D.
    for (const QChar c : plain) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace kestu::platform

#include "desktop_shell.moc"
