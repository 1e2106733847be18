// What a feature's screen asks of the shell it is shown in. The shell fills
// it when it is made; it stays empty where no shell is (a feature's tests).
#pragma once

#include <functional>

#include <QtCore/QString>

class QWidget;

namespace kestu {

class AppShell;

struct ShellPort {
    // The shell as a widget: what features parent to it and look up in it.
    std::function<QWidget*(AppShell&)> widgetOf;
    // The shell that holds `widget`, else the one in its window; null when
    // neither is.
    std::function<AppShell*(QWidget* widget)> shellOf;
    // Pushes `body` as an inner page, in the right pane when `right`; the
    // title is worded again on a language switch.
    std::function<void(AppShell&, std::function<QString()> title, QWidget* body, bool right)> openInner;
    // Takes the inner page `body` out of the shell's stack, wherever it is.
    std::function<void(AppShell&, QWidget* body)> removeInner;
};
ShellPort& shellPort();

// The shell's widget, or null without a shell.
QWidget* shellWidget(AppShell& shell);
// The shell that holds `widget` (see ShellPort::shellOf).
AppShell* shellOf(QWidget* widget);
// False when there is no shell to push onto.
bool openInnerPage(AppShell& shell, std::function<QString()> title, QWidget* body, bool right = false);
void removeInnerPage(AppShell& shell, QWidget* body);

}  // namespace kestu
