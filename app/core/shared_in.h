// Content shared into the application from outside (a text and files),
// routed to the chat the user chose for it.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/core/value_notifier.h"

namespace kestu {

struct SharedIn {
    QString text;
    QStringList paths;
    bool operator==(const SharedIn&) const = default;
};

// Content waiting for the user to choose its chat; the desktop host routes it.
ValueNotifier<std::optional<SharedIn>>& incomingShare();

// Parks shared content for the chat it was routed to, replacing earlier content.
void routeShareTo(std::uint64_t chatId, SharedIn content);
// Removes and gives the content routed to that chat, or none.
std::optional<SharedIn> takeShareFor(std::uint64_t chatId);

}  // namespace kestu
