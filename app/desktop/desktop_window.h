// The host of the one main window on the desktop: remembers and restores its
// bounds, hides it to the tray on close, owns the tray icon and its menu,
// shows a notification per chat while the user is not looking, brings the
// window to the front, switches full screen, and quits in order.
//
// It talks to the window, the tray and the notification service through the
// platform layer, so tests hand it recording fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"

namespace kestu {

namespace platform {
class Notifier;
class SystemTray;
class WindowHost;
enum class WindowEvent;
}  // namespace platform

// Which stored bounds the window opens with: none means centred at its
// default size. The stored rectangle must be at least 400 × 300, with its
// left beyond -width/2 and its top beyond -50; it is then fitted into the
// screen it overlaps most (none: centred), shrunk to that screen's size if
// larger.
std::optional<QRectF> restoredBounds(const std::optional<QStringList>& stored, const QList<QRectF>& screens);

// The stored text of one bound: the shortest decimal text with at least one
// fractional digit (120.0, 87.5).
QString boundText(double value);

class DesktopWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kBoundsDelayMs = 600;
    static constexpr std::int64_t kQuitLimitMs = 3000;
    static constexpr std::int64_t kKeepFrontMs = 400;

    explicit DesktopWindow(QObject* parent = nullptr);
    ~DesktopWindow() override;

    // The platform layers; set before `init`. The window may be set alone.
    void setPlatform(std::unique_ptr<platform::WindowHost> window, std::unique_ptr<platform::SystemTray> tray,
                     std::unique_ptr<platform::Notifier> notifier);
    platform::WindowHost* window() const { return _window.get(); }

    QCoro::Task<void> init();
    void bringToFront();
    QCoro::Task<void> keepFrontAfterShare();
    void setFullScreen(bool on);
    // Switches the icon variant and stores it; throws when the switch fails.
    void setBlackIcon(bool black);
    bool blackIcon() const { return _blackIcon; }
    ValueNotifier<bool>& fullScreen() { return _fullScreen; }

    void notify(const QString& body, std::int64_t chatId, bool quiet, const QString& title);
    bool lookedAt() const;
    bool notificationsReady() const { return _toastsReady; }
    // Chat ids whose notification the user clicked.
    Broadcast<std::int64_t>& opens() { return _opens; }

    // The close button and the system's close command.
    void closeRequest();
    // Ends the application; a second call while the first runs does nothing.
    QCoro::Task<void> quit();
    bool quitting() const { return _quitting; }

    // Hooks set at start-up.
    std::function<QCoro::Task<void>()> onLeaveVoice;
    std::function<QCoro::Task<void>()> onHangUp;
    // The message sound; none: silent.
    std::function<void()> playMessageSound;
    // Ends the process (tests record instead).
    std::function<void(int code)> exitProcess;

Q_SIGNALS:
    // The window manager maximised or unmaximised the window.
    void maximizedChanged(bool maximized);

private:
    void onWindowEvent(platform::WindowEvent event);
    void applyIcon(bool black);
    void rememberBounds();
    void restoreBounds();
    void setUpTray();
    void setUpNotifications();
    void trayItem(const QString& key);

    std::unique_ptr<platform::WindowHost> _window;
    std::unique_ptr<platform::SystemTray> _tray;
    std::unique_ptr<platform::Notifier> _notifier;
    bool _focus = true;
    bool _toastsReady = false;
    bool _blackIcon = false;
    bool _quitting = false;
    bool _trayShown = false;
    Timer _boundsTimer;
    ValueNotifier<bool> _fullScreen{false};
    Broadcast<std::int64_t> _opens;
};

// The application's one desktop window host, created on first use.
DesktopWindow& desktopWindow();
// Tests: replaces it (null: a fresh one at next use).
void setDesktopWindow(std::unique_ptr<DesktopWindow> window);

}  // namespace kestu
