/*
 * Runs the main window, the tray icon and the notifications through platform objects that
 * setPlatform must hand over before init runs. Window events enter at onWindowEvent, menu picks at
 * trayItem and toast clicks at a handler that publishes the chat id; from there control goes to
 * bringToFront, closeRequest or quit. The icon variant is shared state: applyIcon writes its
 * picture file and notify later points to that file by name. Each part of the start-up logs its
 * own failure, so a missing tray or notifier does not stop the rest.
 */
#include "app/desktop/desktop_window.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/atomic_file.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "platform/desktop_shell.h"

namespace kestu {

namespace {

const QString kBoundsKey = QStringLiteral("kestu.window.bounds");
const QString kBlackIconKey = QStringLiteral("kestu.desktop.blackIcon");
const QString kAppName = QStringLiteral("Velk");

QString windowErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString iconName(bool black) { return black ? QStringLiteral("kestu-black") : QStringLiteral("kestu"); }

// The tray and the notifications want a picture file: the icon is drawn
// from its asset into the application-support folder.
QString writeIconFile(bool black)
{
    QSvgRenderer svg(QStringLiteral(":/tray/") + iconName(black) + QStringLiteral(".svg"));
    if (!svg.isValid())
        throw std::runtime_error("no tray icon asset");
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before the drawing is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
    }
    const QString path = QDir(appSupportDir()).filePath(iconName(black) + QStringLiteral(".png"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QString error;
    if (!writeFileAtomically(path, png, &error))
        throw std::runtime_error(("cannot write the icon: " + error).toStdString());
    return path;
}

// Runs one hook for quit and counts it off. The arguments are taken by value because the coroutine
// may outlive the loop that started it, and even the wait in quit. Each failure is logged and
// swallowed, since a hook that skipped the countdown would hold quit up until its time limit.
QCoro::Task<void> endOne(std::function<QCoro::Task<void>()> hook, std::shared_ptr<int> left, Completer<bool> done)
{
    try {
        auto ending = hook();
        co_await ending;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("desktop: ending media before quit: ") + windowErrorText(e));
    } catch (...) {
        dlog(QStringLiteral("desktop: ending media before quit: unknown error"));
    }
    // With two hooks the shared count goes 2, 1, 0, and only the last one to end completes the
    // wait.
    if (--*left == 0)
        done.complete(true);
}

}  // namespace

// Example: left -300, top 10, size 800 × 600 passes the checks, as -300 is beyond -400. On a
// single 1920 × 1080 screen at 0,0 the left edge is then clamped into 0..1120 and becomes 0, while
// the top stays at 10.
std::optional<QRectF> restoredBounds(const std::optional<QStringList>& stored, const QList<QRectF>& screens)
{
    if (!stored || stored->size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = stored->at(i).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    const double left = v[0], top = v[1], width = v[2], height = v[3];
    if (!(width >= 400 && height >= 300 && left > -(width / 2) && top > -50))
        return std::nullopt;
    QRectF rect(left, top, width, height);
    if (screens.isEmpty())
        return rect;
    // Fitted into the screen it overlaps most, so a monitor unplugged since
    // never leaves the window out of reach.
    const QRectF* best = nullptr;
    double bestArea = 0;
    for (const QRectF& screen : screens) {
        const QRectF common = screen.intersected(rect);
        const double area = common.width() * common.height();
        // Screens without overlap give area 0 and never win; on a tie the earlier screen in the
        // list stays.
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    if (!best)
        return std::nullopt;
    // The size shrinks before the position is clamped: a window wider than its screen would
    // otherwise give std::clamp an upper limit below the lower one, which is undefined.
    rect.setWidth(std::min(rect.width(), best->width()));
    rect.setHeight(std::min(rect.height(), best->height()));
    rect.moveLeft(std::clamp(rect.left(), best->left(), best->left() + best->width() - rect.width()));
    rect.moveTop(std::clamp(rect.top(), best->top(), best->top() + best->height() - rect.height()));
    return rect;
}

QString boundText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 120 is printed as "120" and becomes "120.0", while 87.5 is left alone. A text with an
    // exponent also stays, because ".0" after it would no longer read as a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

DesktopWindow::DesktopWindow(QObject* parent)
    : QObject(parent)
{
    // This only asks the event loop to return, so the code after it in main still runs.
    exitProcess = [](int code) { QCoreApplication::exit(code); };
}

// Defined here because the header only forward-declares the platform classes, and unique_ptr needs
// the complete types to delete them.
DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::setPlatform(std::unique_ptr<platform::WindowHost> window,
                                std::unique_ptr<platform::SystemTray> tray,
                                std::unique_ptr<platform::Notifier> notifier)
{
    _window = std::move(window);
    _tray = std::move(tray);
    _notifier = std::move(notifier);
}

// Nothing is awaited here, so the whole set-up runs without a pause. A missing window ends only
// the first block; the tray and the notifications are still tried.
QCoro::Task<void> DesktopWindow::init()
{
    try {
        if (!_window)
            throw std::runtime_error("no window");
        // From here on a close arrives as an event for closeRequest to decide on; quit lifts this
        // again before it destroys the window.
        _window->setPreventClose(true);
        _window->setFrameless();
        _window->onEvent = [this](platform::WindowEvent event) { onWindowEvent(event); };
        restoreBounds();
    } catch (const std::exception& e) {
        dlog(QStringLiteral("desktop: window init: ") + windowErrorText(e));
    }
    setUpTray();
    setUpNotifications();
    co_return;
}

// Needs _window to be set, which init has checked before the call.
void DesktopWindow::restoreBounds()
{
    const auto bounds = restoredBounds(prefs().getStringList(kBoundsKey), _window->screens());
    if (!bounds) {
        _window->centre();
        return;
    }
    if (_window->canPlace()) {
        _window->setBounds(*bounds);
    } else {
        // Wayland places windows itself: only the size comes back.
        _window->resize(bounds->size());
    }
}

void DesktopWindow::rememberBounds()
{
    // A maximised or minimised window is not stored, so the last normal bounds stay in the
    // preferences for the next start.
    if (!_window || _window->isMaximized() || _window->isMinimized())
        return;
    const QRectF b = _window->bounds();
    // The order left, top, width, height is the one restoredBounds reads back.
    prefs().setStringList(kBoundsKey, {boundText(b.left()), boundText(b.top()), boundText(b.width()), boundText(b.height())});
}

void DesktopWindow::onWindowEvent(platform::WindowEvent event)
{
    using platform::WindowEvent;
    switch (event) {
    case WindowEvent::closeRequest: closeRequest(); break;
    case WindowEvent::focus:
    case WindowEvent::restore: _focus = true; break;
    case WindowEvent::blur:
    case WindowEvent::minimize: _focus = false; break;
    case WindowEvent::move:
    case WindowEvent::resize:
        // The bounds are read when the timer fires, not at the event, so a window maximised in
        // between is skipped. The handler sits inside the callback because by then no caller is
        // left to catch.
        _boundsTimer.start(kBoundsDelayMs, [this] {
            try {
                rememberBounds();
            } catch (const std::exception& e) {
                dlog(QStringLiteral("desktop: remembering bounds: ") + windowErrorText(e));
            }
        });
        break;
    case WindowEvent::maximize: Q_EMIT maximizedChanged(true); break;
    case WindowEvent::unmaximize: Q_EMIT maximizedChanged(false); break;
    }
}

void DesktopWindow::applyIcon(bool black)
{
    // The file is written first: if that throws, neither the tray nor the window has changed its
    // icon yet.
    const QString file = writeIconFile(black);
    if (_tray)
        _tray->setIconPath(file);
    if (_window)
        _window->setIconPath(QStringLiteral(":/tray/") + iconName(black) + QStringLiteral(".svg"));
}

void DesktopWindow::setUpTray()
{
    if (!_tray || !_tray->isAvailable()) {
        dlog(QStringLiteral("desktop: tray init: no system tray"));
        return;
    }
    try {
        _blackIcon = prefs().getBool(kBlackIconKey).value_or(false);
        applyIcon(_blackIcon);
        _tray->setToolTip(kAppName);
        // The keys "open" and "quit" come back through onItem and must match those in trayItem.
        _tray->setMenu({{QStringLiteral("open"), appStrings().mediaOpen()},
                        {},
                        {QStringLiteral("quit"), appStrings().trayQuit()}});
        _tray->onLeftClick = [this] { bringToFront(); };
        _tray->onRightClick = [this] { _tray->popUpMenu(); };
        _tray->onItem = [this](const QString& key) { trayItem(key); };
        // Set last, so that a failure above leaves it false and closeRequest quits instead of
        // hiding the window.
        _trayShown = true;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("desktop: tray init: ") + windowErrorText(e));
    }
}

void DesktopWindow::trayItem(const QString& key)
{
    if (key == QLatin1String("open"))
        bringToFront();
    else if (key == QLatin1String("quit"))
        runLogged(quit(), QStringLiteral("desktop: quit"));
}

void DesktopWindow::setUpNotifications()
{
    if (!_notifier) {
        dlog(QStringLiteral("desktop: notifications ready: false"));
        return;
    }
    try {
        // The payload is the chat id that notify wrote as text. Anything that is not a positive
        // number is dropped without raising the window.
        _notifier->onClick = [this](const QString& payload) {
            bool ok = false;
            const qint64 chatId = payload.toLongLong(&ok);
            if (!ok || chatId <= 0)
                return;
            _opens.publish(chatId);
            bringToFront();
        };
        _toastsReady = _notifier->init(kAppName);
        dlog(QStringLiteral("desktop: notifications ready: ") + (_toastsReady ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& e) {
        _toastsReady = false;
        dlog(QStringLiteral("desktop: notifications init: ") + windowErrorText(e));
    }
}

void DesktopWindow::setBlackIcon(bool black)
{
    // A throw here leaves both the flag and the stored preference on the old variant.
    applyIcon(black);
    _blackIcon = black;
    prefs().setBool(kBlackIconKey, black);
}

void DesktopWindow::bringToFront()
{
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->restore();
    _window->show();
    // Being on top for a moment lifts the window over the others; the flag is dropped again after
    // the focus call so that it does not stay there.
    _window->setAlwaysOnTop(true);
    _window->focus();
    _window->setAlwaysOnTop(false);
}

QCoro::Task<void> DesktopWindow::keepFrontAfterShare()
{
    // The host may be destroyed during the sleep, so it is checked before the window is raised a
    // second time.
    QPointer<DesktopWindow> self(this);
    bringToFront();
    co_await sleepFor(kKeepFrontMs);
    if (self)
        bringToFront();
}

void DesktopWindow::setFullScreen(bool on)
{
    _fullScreen.setValue(on);
    if (_window)
        _window->setFullScreen(on);
}

// With a window its live state decides; _focus, kept from the events, counts only when there is
// none.
bool DesktopWindow::lookedAt() const
{
    if (!_window)
        return _focus;
    if (!_window->isVisible() || _window->isMinimized())
        return false;
    return _window->isFocused();
}

void DesktopWindow::notify(const QString& body, std::int64_t chatId, bool quiet, const QString& title)
{
    if (!_toastsReady) {
        dlog(QStringLiteral("desktop: notify skipped, not ready"));
        return;
    }
    if (lookedAt())
        return;
    try {
        platform::Notification n;
        // Toasts of one chat share a tag, while the payload carries the id back to the click
        // handler.
        n.tag = QString::number(chatId);
        n.payload = QString::number(chatId);
        n.title = title;
        n.body = body;
        n.iconPath = QDir(appSupportDir()).filePath(iconName(_blackIcon) + QStringLiteral(".png"));
        // The toast itself is mute because playMessageSound does the sounding. A quiet message
        // still shows its toast.
        n.silent = true;
        // A refusal jumps to the handler below, so no sound plays for a toast that was not shown.
        if (!_notifier->show(n))
            throw std::runtime_error("the notification service refused it");
        if (!quiet && playMessageSound)
            playMessageSound();
        dlog(QStringLiteral("desktop: toast for chat ") + QString::number(chatId));
    } catch (const std::exception& e) {
        dlog(QStringLiteral("desktop: notify: ") + windowErrorText(e));
    }
}

void DesktopWindow::closeRequest()
{
    _focus = false;
    // Without a tray a hidden window could not be found again, and a minimised
    // one leaves no way out: closing quits, ending the room and the call.
    if (!(_trayShown && _tray && _tray->isAvailable())) {
        dlog(QStringLiteral("desktop: closed without a tray — quitting"));
        runLogged(quit(), QStringLiteral("desktop: quit"));
        return;
    }
    // Runs on while the window hides. onHangUp is not called on this path, only in quit.
    if (onLeaveVoice)
        runLogged(onLeaveVoice(), QStringLiteral("desktop: leaving the voice room"));
    if (_window)
        _window->hide();
}

QCoro::Task<void> DesktopWindow::quit()
{
    if (_quitting)
        co_return;
    // Never reset, so the shutdown steps run at most once for each host.
    _quitting = true;
    QPointer<DesktopWindow> self(this);

    std::vector<std::function<QCoro::Task<void>()>> hooks;
    if (onLeaveVoice)
        hooks.push_back(onLeaveVoice);
    if (onHangUp)
        hooks.push_back(onHangUp);
    if (!hooks.empty()) {
        Completer<bool> done;
        // The count is complete before any hook starts; a hook that ends at once therefore cannot
        // bring it to zero while others are still to come.
        auto left = std::make_shared<int>(int(hooks.size()));
        Timer limit;
        // One limit covers all hooks together. When it fires, quit goes on and a slow hook keeps
        // running with its own copies of the counter and the completer.
        limit.start(kQuitLimitMs, [done] {
            if (done.complete(false))
                dlog(QStringLiteral("desktop: ending media before quit: timed out after 3 s"));
        });
        for (auto& hook : hooks)
            runLogged(endOne(hook, left, done), QStringLiteral("desktop: quit"));
        auto all = done.future();
        co_await all;
    }
    // The host may have gone during the wait, and no member may be touched then.
    if (!self)
        co_return;
    if (_tray)
        _tray->remove();
    if (_window) {
        _window->setPreventClose(false);
        _window->destroy();
    }
    if (exitProcess)
        exitProcess(0);
}

namespace {
std::unique_ptr<DesktopWindow>& windowInstance()
{
    static std::unique_ptr<DesktopWindow> window;
    return window;
}
}  // namespace

DesktopWindow& desktopWindow()
{
    auto& window = windowInstance();
    if (!window)
        window = std::make_unique<DesktopWindow>();
    return *window;
}

// The previous host is destroyed here, so references obtained earlier from desktopWindow() become
// invalid.
void setDesktopWindow(std::unique_ptr<DesktopWindow> window) { windowInstance() = std::move(window); }

}  // namespace kestu
