// Around an incoming call the user does not take on the call screen:
// declining over HTTP when the socket cannot carry the refusal, answering or
// declining from an incoming-call notification, and the notification itself
// while a call rings with the window behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

namespace platform {
class Notifier;
}

// Tells the server over HTTP that the user declines the call. The token is
// the session's own. Never fails; gives up after 6 s; prints what happened.
QCoro::Task<void> postCallDecline(std::uint64_t callId, std::uint64_t chatId, QString token);

// What an incoming-call notification carries.
struct CallPayload {
    std::uint64_t chatId = 0;
    std::uint64_t callId = 0;
    QString caller;
    bool video = false;
    bool test = false;
};
// None for anything but a JSON object with numeric, exact ids.
std::optional<CallPayload> decodeCallPayload(const QString& payload);
QString encodeCallPayload(const CallPayload& payload);

// A response to a notification: "answer", "decline" or the notification tapped.
QCoro::Task<void> onCallNotificationResponse(QString action, QString payload);

// Start-up: while a call rings with the window behind, one notification with
// answer and decline buttons is shown, and closed when the ring ends. Without
// a layer given, the desktop's notification service serves; without any
// service there is no notification and the ring stays in the window.
QCoro::Task<void> initCallNotifications(std::shared_ptr<platform::Notifier> layer = {});
// Tests: forgets the layer and what it showed.
void resetCallNotifications();
QCoro::Task<bool> canTakeOverTheScreen();
QCoro::Task<void> openFullScreenCallSettings();


}  // namespace kestu
