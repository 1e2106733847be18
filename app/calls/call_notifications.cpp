/*
 * Handles an incoming call from outside the call screen: a notification's button or click comes
 * back with the JSON text that encodeCallPayload gave it, and the response leads to a refusal, an
 * answer or the ring screen. A refusal goes through the live controller or the connected socket
 * when it can, and by an HTTP POST otherwise. In the other direction, each change of the
 * controller runs callNoticeSync, which shows or closes the notification. The layer, the shown tag
 * and the observer sit in one static object, which initCallNotifications fills and
 * resetCallNotifications empties.
 */
#include "app/calls/call_notifications.h"

#include <cstdio>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/json_text.h"
#include "platform/desktop_shell.h"

namespace kestu {

namespace {

// The timeout message in postCallDecline spells this out as 6 s in fixed text, so the two change
// together.
constexpr std::int64_t callDeclineLimitMs = 6000;

void callDeclinePrint(const QString& text)
{
    // Flushed at once, because output to a pipe or a file is buffered and the line would otherwise
    // appear late.
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A JSON number that is an exact, non-negative integer: read as written, so
// ids above 2^53 keep every digit.
std::optional<std::uint64_t> callPayloadId(const nlohmann::json& object, const char* key)
{
    // A number written as 5.0 is parsed as a float and refused here, like a quoted id or a missing
    // key.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser keeps an integer without a minus sign as unsigned, so ids up to 2^64-1 come
    // through here whole; read as signed, the upper half would turn negative and be refused below.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    const std::int64_t value = it->get<std::int64_t>();
    if (value < 0)
        return std::nullopt;
    return std::uint64_t(value);
}

// A member that, when present, must be a string.
bool callPayloadText(const nlohmann::json& object, const char* key, QString* out)
{
    // A missing key is accepted and leaves the output untouched, while a present null is no string
    // and fails. With a null output only the type is checked.
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string())
        return false;
    if (out)
        *out = QString::fromStdString(it->get<std::string>());
    return true;
}

bool callPayloadFlag(const nlohmann::json& object, const char* key)
{
    // A missing flag, or one of another type such as 1 or "true", counts as false and does not
    // spoil the payload.
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Races the reply against a timer: both complete the same Completer, with true for a finished
// reply and false when time runs out. The path has the chat before the call, the reverse of the
// parameters, so call 42 in chat 7 posts to /call/7/42/decline.
QCoro::Task<void> postCallDecline(std::uint64_t callId, std::uint64_t chatId, QString token)
{
    if (token.isEmpty()) {
        callDeclinePrint(QStringLiteral("call decline: no session token (caller will ring out)"));
        co_return;
    }
    // The configuration in effect (loaded at start, perhaps pointed elsewhere
    // for this run) names the server; reading the stored one again would
    // lose a run's own server.
    const QString address =
        ServerConfig::httpBase() + QStringLiteral("/call/%1/%2/decline").arg(chatId).arg(callId);
    const QUrl url(address);
    // A base without a scheme still parses as a valid relative address, so the scheme is tested as
    // well.
    if (!url.isValid() || url.scheme().isEmpty()) {
        callDeclinePrint(QStringLiteral("call decline: POST ") + address
                         + QStringLiteral(" failed: not an address (caller will ring out)"));
        co_return;
    }
    // The manager is the parent of the reply, so it is kept in the coroutine's frame and has to
    // outlast the wait.
    auto http = std::make_shared<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QPointer<QNetworkReply> reply = http->post(request, QByteArray());
    Completer<bool> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished] { finished.complete(true); });
    Timer limit;
    limit.start(callDeclineLimitMs, [finished] { finished.complete(false); });
    auto waiting = finished.future();
    const bool done = co_await waiting;
    limit.stop();
    // A reply destroyed during the wait is reported like one that ran out of time.
    if (!done || !reply) {
        if (reply)
            reply->abort();
        callDeclinePrint(QStringLiteral("call decline: POST ") + address
                         + QStringLiteral(" failed: no answer within 6 s (caller will ring out)"));
    } else {
        // A refused connection or an unknown host finishes the reply too, but without an HTTP
        // status; the error text tells the reason then. Once there is a status, even 401 or 500,
        // it is printed as the server's answer.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            callDeclinePrint(QStringLiteral("call decline: POST ") + address + QStringLiteral(" failed: ")
                             + reply->errorString() + QStringLiteral(" (caller will ring out)"));
        } else {
            QString line = QStringLiteral("call decline: POST ") + address + QStringLiteral(" -> ")
                           + QString::number(status.toInt());
            if (status.toInt() == 404)
                line += QStringLiteral(" (is the server deployed?)");
            callDeclinePrint(line);
        }
    }
    if (reply)
        reply->deleteLater();
}

// A wrongly typed id, token or caller refuses the whole payload, a wrongly typed flag does not.
// {"chat_id":7,"call_id":42} gives an empty caller and both flags false; with "7" in quotes the
// result is none. An id of 0 passes here.
std::optional<CallPayload> decodeCallPayload(const QString& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const nlohmann::json object = parseJson(payload.toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    CallPayload decoded;
    const auto chatId = callPayloadId(object, "chat_id");
    const auto callId = callPayloadId(object, "call_id");
    if (!chatId || !callId)
        return std::nullopt;
    decoded.chatId = *chatId;
    decoded.callId = *callId;
    // A token in the payload is never used: the decline carries the session's own.
    if (!callPayloadText(object, "token", nullptr) || !callPayloadText(object, "caller", &decoded.caller))
        return std::nullopt;
    decoded.video = callPayloadFlag(object, "video");
    decoded.test = callPayloadFlag(object, "test");
    return decoded;
}

// The test flag is not written, so a payload made here decodes with it false.
QString encodeCallPayload(const CallPayload& payload)
{
    // Ids written as exact integers, never through a double; no token.
    const QByteArray rest = QJsonDocument(QJsonObject{{QStringLiteral("caller"), payload.caller},
                                                      {QStringLiteral("video"), payload.video}})
                                .toJson(QJsonDocument::Compact);
    // The compact object {"caller":"Ann","video":false} loses its opening brace and is joined to
    // the ids, which gives {"chat_id":7,"call_id":42,"caller":"Ann","video":false}. The name is
    // appended after the ids are filled in, so a %1 in it stays as it is.
    return QStringLiteral("{\"chat_id\":%1,\"call_id\":%2,").arg(payload.chatId).arg(payload.callId)
           + QString::fromUtf8(rest.mid(1));
}

namespace {

// True means the refusal was handed over, not that the server has it; false sends the caller on to
// HTTP.
bool callDeclineOverSocket(const CallPayload& payload)
{
    try {
        if (callsExist()) {
            CallController& controller = calls();
            const bool live = controller.state() != CallState::idle && controller.state() != CallState::ended;
            // Only the call named in the payload is touched. With call 41 running and 42 declined,
            // 41 goes on and the refusal of 42 takes the socket below.
            if (live && controller.callId() == payload.callId) {
                // A notification can outlast the ring: if the call was already taken, declining it
                // hangs up.
                if (controller.state() == CallState::ringing)
                    runLogged(controller.decline(), QStringLiteral("call decline"));
                else
                    runLogged(controller.hangUp(), QStringLiteral("call hang up"));
                return true;
            }
        }
        if (session().user() && session().api().socketState() == SocketState::connected) {
            api::sendCallAnswer(session().api(), payload.chatId, payload.callId, false, QString());
            return true;
        }
    } catch (...) {
    }
    // Also reached when one of the attempts above threw, so an exception leads to the HTTP way.
    return false;
}

QCoro::Task<void> callNotificationDecline(QString text)
{
    const auto payload = decodeCallPayload(text);
    if (!payload || payload->test)
        co_return;
    if (callDeclineOverSocket(*payload)) {
        callDeclinePrint(QStringLiteral("call decline: sent over the socket (the app is alive)"));
        co_return;
    }
    // Without a session token the empty text makes postCallDecline print a line and send nothing.
    const QString token = session().token().value_or(QString());
    auto posting = postCallDecline(payload->callId, payload->chatId, token);
    co_await posting;
}

void callNotificationRemember(const QString& text)
{
    const auto payload = decodeCallPayload(text);
    if (!payload || payload->test)
        return;
    // Stored before the controller is looked at, so the answer is kept when there is no controller
    // yet, when another call rings or when accepting throws.
    pendingCallAction() = std::int64_t(payload->callId);
    try {
        if (callsExist() && calls().state() == CallState::ringing && calls().callId() == payload->callId) {
            runLogged(calls().accept(), QStringLiteral("call accept"));
            // A call rung from a push before its offer keeps the pending
            // answer until the offer arrives.
            if (!calls().awaitingOffer())
                pendingCallAction().reset();
        }
    } catch (...) {
    }
}

// Unlike a decline or an answer, this refuses a call id of 0.
void callNotificationShowRing(const QString& text)
{
    const auto payload = decodeCallPayload(text);
    if (!payload || payload->test || payload->callId == 0)
        return;
    try {
        calls().ringFromPush(payload->caller, payload->chatId, payload->callId, payload->video);
    } catch (...) {
    }
}

}  // namespace

// Any action other than the two words, including the empty one that a plain click passes, brings
// up the ring. The texts are taken by value because the coroutine can outlive the handler that
// started it.
QCoro::Task<void> onCallNotificationResponse(QString action, QString payload)
{
    if (action == QLatin1String("decline")) {
        auto declining = callNotificationDecline(payload);
        co_await declining;
    } else if (action == QLatin1String("answer")) {
        callNotificationRemember(payload);
    } else {
        callNotificationShowRing(payload);
    }
}

namespace {

// An empty shownTag means that no notification is up. The watch object is the context of the
// connection to the controller, so destroying it disconnects.
struct CallNotice {
    std::shared_ptr<platform::Notifier> layer;
    QString shownTag;
    std::unique_ptr<QObject> watch;
};

CallNotice& callNotice()
{
    static CallNotice notice;
    return notice;
}

// Shows the notification while a call rings with the window behind, and
// closes it when the ring ends.
void callNoticeSync()
{
    CallNotice& notice = callNotice();
    if (!notice.layer || !callsExist())
        return;
    CallController& controller = calls();
    // The chat is part of the condition because its id and title are read below without another
    // test.
    const bool ringing = controller.state() == CallState::ringing && !controller.ringHidden() && controller.chat();
    const QString tag = ringing ? QStringLiteral("call-%1").arg(controller.callId()) : QString();
    // While call 42 rings, further changes give call-42 again and end here once it is shown. The
    // end of the ring gives an empty tag and another call a different one, and both go on to close
    // the old notification.
    if (tag == notice.shownTag)
        return;
    if (!notice.shownTag.isEmpty()) {
        notice.layer->close(notice.shownTag);
        notice.shownTag.clear();
    }
    // Nothing is recorded as shown while the window is in front, so a later change with the window
    // behind comes here again and shows it.
    if (!ringing || controller.appInFront())
        return;
    CallPayload payload;
    payload.chatId = controller.chat()->id;
    payload.callId = controller.callId();
    payload.caller = controller.chat()->title;
    payload.video = controller.videoCall();
    const AppLocalizations& strings = appStrings();
    platform::Notification shown;
    shown.tag = tag;
    const QString kind = payload.video ? strings.callIncomingVideo() : strings.callIncomingAudio();
    // Without a caller's name the kind of call moves up into the title and the body stays empty.
    shown.title = payload.caller.isEmpty() ? kind : payload.caller;
    shown.body = payload.caller.isEmpty() ? QString() : kind;
    shown.payload = encodeCallPayload(payload);
    shown.silent = true;  // the ring sounds from the program
    // The first words are the ones onCallNotificationResponse compares with and must match it;
    // only the labels are translated.
    shown.actions = {{QStringLiteral("answer"), strings.callAnswer()}, {QStringLiteral("decline"), strings.callDecline()}};
    // The tag is kept only if showing worked, so a failed attempt is repeated at the next change.
    if (notice.layer->show(shown))
        notice.shownTag = tag;
}

}  // namespace

QCoro::Task<void> initCallNotifications(std::shared_ptr<platform::Notifier> layer)
{
    CallNotice& notice = callNotice();
    // A second call changes nothing, and a layer passed with it is not used.
    if (notice.layer)
        co_return;
    if (!layer)
        layer = std::shared_ptr<platform::Notifier>(platform::makeNotifier());
    // On failure the shared layer stays empty: callNoticeSync then returns at once, and a later
    // call can try again.
    if (!layer->init(QStringLiteral("Velk"))) {
        dlog(QStringLiteral("call: no notification service; incoming calls ring in the window only"));
        co_return;
    }
    layer->onAction = [](const QString& action, const QString& payload) {
        runLogged(onCallNotificationResponse(action, payload), QStringLiteral("call notification"));
    };
    layer->onClick = [](const QString& payload) {
        runLogged(onCallNotificationResponse(QString(), payload), QStringLiteral("call notification"));
    };
    notice.layer = std::move(layer);
    notice.watch = std::make_unique<QObject>();
    QObject::connect(&calls(), &ChangeNotifier::changed, notice.watch.get(), [] { callNoticeSync(); });
    // A call may already be ringing, and its change came before the connection above was made.
    callNoticeSync();
}

void resetCallNotifications()
{
    CallNotice& notice = callNotice();
    // The connection goes first, so no change can reach callNoticeSync while the rest is cleared.
    // A notification still on screen is not closed through the layer here.
    notice.watch.reset();
    notice.layer.reset();
    notice.shownTag.clear();
}

QCoro::Task<bool> canTakeOverTheScreen() { co_return true; }

QCoro::Task<void> openFullScreenCallSettings() { co_return; }

}  // namespace kestu
