// Plugs the desktop host into the rest of the application: the shell's
// notifications and update badge, the clicked notifications' chats, and
// the updater's hand-over to the single-instance guard.
#pragma once

namespace kestu {

// Once, at start-up, before the first shell.
void installDesktopHost();

}  // namespace kestu
