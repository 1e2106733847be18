/*
 * Keeps one notifier pointer, null until a host sets it; the pointer is borrowed and not deleted
 * here.
 */
#include "app/shell_port/desktop_notifier.h"

namespace kestu {

namespace {

DesktopNotifier*& notifierSlot()
{
    static DesktopNotifier* notifier = nullptr;
    return notifier;
}

}  // namespace

DesktopNotifier* desktopNotifier() { return notifierSlot(); }

void setDesktopNotifier(DesktopNotifier* notifier) { notifierSlot() = notifier; }

}  // namespace kestu
