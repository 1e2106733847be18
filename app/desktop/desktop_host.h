// Plugs the desktop host into the rest of the application: the shell's
// notifications and update badge, the clicked notifications' chats, and
// the updater's hand-over to the single-instance guard.
#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "kestu_chat.pb.h"

class QWidget;

namespace kestu {

// Once, at start-up, before the first shell.
void installDesktopHost();

using ChatPicker = std::function<QCoro::Task<std::optional<ChatSummary>>(QWidget* context)>;

// Routes the share waiting in `incomingShare` (one at a time): once the
// connection is up, the user picks a chat with `pick`; that chat gets the
// share and opens. The share is dropped without a pick, or when nobody stays
// signed in while the connection is awaited.
QCoro::Task<void> routeIncomingShare(ChatPicker pick);

}  // namespace kestu
