// The desktop around the main window: the window itself as the system's
// window manager sees it, the tray icon, and desktop notifications. The
// application's desktop host talks to these interfaces only; tests put
// recording fakes in their place.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace kestu::platform {

enum class WindowEvent { closeRequest, focus, blur, minimize, restore, maximize, unmaximize, move, resize };

class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFocused() const = 0;
    // Logical pixels.
    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    virtual void resize(const QSizeF& size) = 0;
    virtual void centre() = 0;
    // The available geometry of every screen present, logical pixels.
    virtual QList<QRectF> screens() const = 0;
    // Whether the window may place itself (false on Wayland).
    virtual bool canPlace() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setFullScreen(bool on) = 0;
    // On: closing raises `closeRequest` instead of closing.
    virtual void setPreventClose(bool on) = 0;
    // Hides the system title bar; the application draws its own.
    virtual void setFrameless() = 0;
    virtual void setIconPath(const QString& path) = 0;
    // The window manager moves or resizes the window with the pointer.
    virtual void startMove() = 0;
    virtual void destroy() = 0;

    // Called for every event the window manager reports.
    std::function<void(WindowEvent)> onEvent;
};

struct TrayItem {
    QString key;  // empty: a separator
    QString label;
};

class SystemTray {
public:
    virtual ~SystemTray() = default;
    // Whether the desktop shows tray icons at all.
    virtual bool isAvailable() const = 0;
    virtual void setIconPath(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setMenu(const QList<TrayItem>& items) = 0;
    virtual void popUpMenu() = 0;
    virtual void remove() = 0;

    std::function<void()> onLeftClick;
    std::function<void()> onRightClick;
    std::function<void(const QString& key)> onItem;
};

struct Notification {
    QString tag;        // one notification per tag: a new one replaces the old
    QString title;
    QString body;       // plain text
    QString iconPath;
    QString payload;    // given back on a click
    bool silent = true;
    // Buttons beside the click on the notification: (action key, label).
    QList<std::pair<QString, QString>> actions;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // False when no notification service answers.
    virtual bool init(const QString& appName) = 0;
    // False when the service did not take it.
    virtual bool show(const Notification& notification) = 0;
    // Closes the notification of that tag; false when there is none.
    virtual bool close(const QString& tag)
    {
        (void)tag;
        return false;
    }

    // A click on a notification, with its payload.
    std::function<void(const QString& payload)> onClick;
    // One of its buttons, with the action key and the payload.
    std::function<void(const QString& action, const QString& payload)> onAction;
};

// The system's forms: a real window around `window`, Qt's tray icon, and
// org.freedesktop.Notifications on the session bus (or on the bus named
// `busName` when given, as tests do).
std::unique_ptr<WindowHost> makeWindowHost(QWidget* window);
std::unique_ptr<SystemTray> makeSystemTray();
std::unique_ptr<Notifier> makeNotifier(const QString& busName = {});

// The notification body for a service that may take markup: plain text
// with &, < and > escaped when `markup` is on.
QString notificationBody(const QString& plain, bool markup);

}  // namespace kestu::platform
