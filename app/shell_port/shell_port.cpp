/*
 * Forwards what screens ask of the shell to callbacks in one shared table, and answers null, false
 * or nothing while a callback is unset.
 */
#include "app/shell_port/shell_port.h"

#include <utility>

namespace kestu {

ShellPort& shellPort()
{
    static ShellPort port;
    return port;
}

QWidget* shellWidget(AppShell& shell) { return shellPort().widgetOf ? shellPort().widgetOf(shell) : nullptr; }

AppShell* shellOf(QWidget* widget)
{
    return widget && shellPort().shellOf ? shellPort().shellOf(widget) : nullptr;
}

bool openInnerPage(AppShell& shell, std::function<QString()> title, QWidget* body, bool right)
{
    // Nothing takes the body here, so on false it stays with the caller.
    if (!shellPort().openInner)
        return false;
    shellPort().openInner(shell, std::move(title), body, right);
    return true;
}

void removeInnerPage(AppShell& shell, QWidget* body)
{
    if (shellPort().removeInner)
        shellPort().removeInner(shell, body);
}

}  // namespace kestu
