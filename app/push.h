// Push notifications as the chats see them: each one that names a chat adds
// the chat's id to a stream, so an open chat can fetch what arrived.
#pragma once

#include <cstdint>

#include "app/broadcast.h"

namespace kestu {

// A positive chat id is published; anything else is ignored.
void notePushArrived(std::int64_t chatId);
Broadcast<std::uint64_t>& pushArrivals();

}  // namespace kestu
