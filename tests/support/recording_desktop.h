// A window, a tray and a notification service that do nothing on screen:
// they write down what they were asked and answer as the test sets them.
// Each shares a record with the test, which keeps it after handing the fake
// over.
#pragma once

#include <memory>

#include <QtCore/QList>
#include <QtCore/QStringList>

#include "platform/desktop_shell.h"

namespace kestu::tests {

// Splits each fake desktop service in two: a record of plain state, and an object that implements
// the platform interface on top of it. The record is held by shared pointer, so the test can still
// read it when the fake is gone. A fake's constructor writes its address into the record and its
// destructor clears it. Through that pointer the test sends window events and notification clicks,
// which do nothing once the fake is destroyed.
struct WindowRecord {
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool focused = true;
    bool fullScreen = false;
    bool preventClose = false;
    bool frameless = false;
    bool canPlace = true;
    bool destroyed = false;
    bool centred = false;
    QRectF bounds{100, 100, 1280, 720};
    QList<QRectF> screens{QRectF(0, 0, 1920, 1040)};
    QStringList calls;  // in order: "show", "hide", "focus", "minimize", ...
    QString iconPath;
    platform::WindowHost* host = nullptr;

    // The window manager reports an event.
    void send(platform::WindowEvent event) const
    {
        // Checks both, as the window may be gone and its callback may not be set; calling an empty
        // std::function would throw.
        if (host && host->onEvent)
            host->onEvent(event);
    }
};

class RecordingWindow final : public platform::WindowHost {
public:
    explicit RecordingWindow(std::shared_ptr<WindowRecord> r)
        : _r(std::move(r))
    {
        // A record serves one window at a time, since the destructor clears the pointer without
        // looking at whom it names.
        _r->host = this;
    }
    ~RecordingWindow() override { _r->host = nullptr; }

    bool isVisible() const override { return _r->visible; }
    bool isMinimized() const override { return _r->minimized; }
    bool isMaximized() const override { return _r->maximized; }
    bool isFocused() const override { return _r->focused; }
    QRectF bounds() const override { return _r->bounds; }
    void setBounds(const QRectF& bounds) override
    {
        _r->bounds = bounds;
        _r->calls << QStringLiteral("setBounds");
    }
    void resize(const QSizeF& size) override
    {
        // Keeps the top left corner: the default bounds resized to 800 by 600 become 100, 100,
        // 800, 600.
        _r->bounds.setSize(size);
        _r->calls << QStringLiteral("resize");
    }
    void centre() override
    {
        // Notes the request and leaves bounds alone, so a test checks centred and not a position.
        _r->centred = true;
        _r->calls << QStringLiteral("centre");
    }
    QList<QRectF> screens() const override { return _r->screens; }
    bool canPlace() const override { return _r->canPlace; }
    // Here and in the methods below a call changes its own flag and sends no event; a test that
    // needs the window manager's reply uses send.
    void show() override { _r->visible = true, _r->calls << QStringLiteral("show"); }
    void hide() override { _r->visible = false, _r->calls << QStringLiteral("hide"); }
    void focus() override { _r->focused = true, _r->calls << QStringLiteral("focus"); }
    void minimize() override { _r->minimized = true, _r->calls << QStringLiteral("minimize"); }
    void restore() override { _r->minimized = false, _r->calls << QStringLiteral("restore"); }
    void maximize() override { _r->maximized = true, _r->calls << QStringLiteral("maximize"); }
    void unmaximize() override { _r->maximized = false, _r->calls << QStringLiteral("unmaximize"); }
    void setAlwaysOnTop(bool on) override { _r->calls << (on ? QStringLiteral("onTop") : QStringLiteral("notOnTop")); }
    // Entering and leaving both add "fullScreen" to calls; the fullScreen field tells which came
    // last.
    void setFullScreen(bool on) override { _r->fullScreen = on, _r->calls << QStringLiteral("fullScreen"); }
    // This setter and the two after it stay out of calls, so they do not disturb a comparison of
    // the call order.
    void setPreventClose(bool on) override { _r->preventClose = on; }
    void setFrameless() override { _r->frameless = true; }
    void setIconPath(const QString& path) override { _r->iconPath = path; }
    void startMove() override { _r->calls << QStringLiteral("startMove"); }
    // Only marks the record. The object lives until its owner deletes it, and host stays set until
    // then.
    void destroy() override { _r->destroyed = true, _r->calls << QStringLiteral("destroy"); }

private:
    std::shared_ptr<WindowRecord> _r;
};

struct TrayRecord {
    bool available = true;
    bool removed = false;
    QString iconPath;
    QString toolTip;
    // The items of the last setMenu; each call replaces the list.
    QList<platform::TrayItem> menu;
    int popUps = 0;
    platform::SystemTray* tray = nullptr;
};

class RecordingTray final : public platform::SystemTray {
public:
    explicit RecordingTray(std::shared_ptr<TrayRecord> r)
        : _r(std::move(r))
    {
        _r->tray = this;
    }
    ~RecordingTray() override { _r->tray = nullptr; }
    bool isAvailable() const override { return _r->available; }
    void setIconPath(const QString& path) override { _r->iconPath = path; }
    void setToolTip(const QString& text) override { _r->toolTip = text; }
    void setMenu(const QList<platform::TrayItem>& items) override { _r->menu = items; }
    void popUpMenu() override { ++_r->popUps; }
    // Leaves the menu, icon and tray pointer in place, so a test can still look at them.
    void remove() override { _r->removed = true; }

private:
    std::shared_ptr<TrayRecord> _r;
};

struct NotifierRecord {
    bool ready = true;
    // Independent of ready: show does not ask whether init succeeded.
    bool accepts = true;
    QList<platform::Notification> shown;
    platform::Notifier* notifier = nullptr;

    void click(const QString& payload) const
    {
        // The payload goes to the callback as given and need not belong to a notification in
        // shown.
        if (notifier && notifier->onClick)
            notifier->onClick(payload);
    }
};

class RecordingNotifier final : public platform::Notifier {
public:
    explicit RecordingNotifier(std::shared_ptr<NotifierRecord> r)
        : _r(std::move(r))
    {
        _r->notifier = this;
    }
    ~RecordingNotifier() override { _r->notifier = nullptr; }
    bool init(const QString&) override { return _r->ready; }
    bool show(const platform::Notification& n) override
    {
        // A refused notification is not recorded, so shown lists the accepted ones.
        if (!_r->accepts)
            return false;
        _r->shown << n;
        return true;
    }

private:
    std::shared_ptr<NotifierRecord> _r;
};

}  // namespace kestu::tests
