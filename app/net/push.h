// Push notifications. This platform has no push transport: the set-up
// completes at once without effect and the push-message handler is never
// registered; desktop notifications open chats through the desktop window.
// What remains is the two streams other parts listen to and the opening of
// a chat from a notification, with its switch to the account it belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"

namespace kestu {

// What the diagnostics screen shows of push: never available here, and the
// rest stays empty.
struct PushDiagnostics {
    bool available = false;
    std::optional<QString> token;
    std::optional<QString> permission;
    std::optional<QString> lastError;
};

// A push service's data message: text keys to text values.
using PushMessage = std::map<QString, QString>;

// The push set-up; the first call starts it, later calls give the same
// completion. Completes at once on this platform.
Future<Event> initPush();

// Chats to open from a notification. When the first listener subscribes, a
// parked request is judged again against the account then signed in.
Broadcast<std::int64_t>& pushOpenChatRequests();
// Chats that a push message says have news; chats and the chat list reload.
Broadcast<std::int64_t>& refreshChatRequests();

// Opens a chat from a notification addressed to `accountId` (0: not given).
// Parked while nobody can take it; another stored account is switched to
// first; an account not stored drops the request.
void requestOpenChat(std::int64_t chatId, std::int64_t accountId);

// Raises `chatId` on refreshChatRequests when it is greater than 0.
void notePushArrived(std::int64_t chatId);

// The handler of a push data message (an entry point for a push service).
QCoro::Task<void> onBackgroundMessage(PushMessage message);
void handleCallPush(const PushMessage& message);

QCoro::Task<PushDiagnostics> pushDiagnostics();

// Tests: forgets the parked request and the set-up.
void resetPushForTests();

}  // namespace kestu
