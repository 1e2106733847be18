#include "app/calls/call_notifications.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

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
#include "platform/desktop_shell.h"

namespace kestu {

namespace {

constexpr std::int64_t callDeclineLimitMs = 6000;

void callDeclinePrint(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A JSON number that is an exact, non-negative integer. Ids above 2^53 do not
// survive a double, so the payload's own digits are read when they can be.
std::optional<std::uint64_t> callPayloadId(const QJsonValue& value, const QByteArray& raw, const char* key)
{
    if (!value.isDouble())
        return std::nullopt;
    // The digits as written: "key": 12345
    const QByteArray needle = QByteArray("\"") + key + "\"";
    qsizetype at = raw.indexOf(needle);
    if (at >= 0) {
        at = raw.indexOf(':', at + needle.size());
        if (at >= 0) {
            ++at;
            while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t' || raw[at] == '\n' || raw[at] == '\r'))
                ++at;
            qsizetype end = at;
            while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9')
                ++end;
            if (end > at && (end == raw.size() || (raw[end] != '.' && raw[end] != 'e' && raw[end] != 'E'))) {
                bool ok = false;
                const std::uint64_t exact = raw.mid(at, end - at).toULongLong(&ok);
                if (ok)
                    return exact;
            }
        }
    }
    const double number = value.toDouble();
    if (number < 0 || number != std::floor(number) || number > 9007199254740992.0)
        return std::nullopt;
    return std::uint64_t(number);
}

}  // namespace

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
    if (!url.isValid() || url.scheme().isEmpty()) {
        callDeclinePrint(QStringLiteral("call decline: POST ") + address
                         + QStringLiteral(" failed: not an address (caller will ring out)"));
        co_return;
    }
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
    if (!done || !reply) {
        if (reply)
            reply->abort();
        callDeclinePrint(QStringLiteral("call decline: POST ") + address
                         + QStringLiteral(" failed: no answer within 6 s (caller will ring out)"));
    } else {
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

std::optional<CallPayload> decodeCallPayload(const QString& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const QByteArray raw = payload.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    CallPayload decoded;
    const auto chatId = callPayloadId(object.value(QStringLiteral("chat_id")), raw, "chat_id");
    const auto callId = callPayloadId(object.value(QStringLiteral("call_id")), raw, "call_id");
    if (!chatId || !callId)
        return std::nullopt;
    decoded.chatId = *chatId;
    decoded.callId = *callId;
    // A token in the payload is never used: the decline carries the session's own.
    const QJsonValue token = object.value(QStringLiteral("token"));
    if (!token.isUndefined() && !token.isString())
        return std::nullopt;
    const QJsonValue caller = object.value(QStringLiteral("caller"));
    if (!caller.isUndefined() && !caller.isString())
        return std::nullopt;
    decoded.caller = caller.toString();
    decoded.video = object.value(QStringLiteral("video")) == QJsonValue(true);
    decoded.test = object.value(QStringLiteral("test")) == QJsonValue(true);
    return decoded;
}

QString encodeCallPayload(const CallPayload& payload)
{
    // Ids written as exact integers, never through a double; no token.
    const QByteArray rest = QJsonDocument(QJsonObject{{QStringLiteral("caller"), payload.caller},
                                                      {QStringLiteral("video"), payload.video}})
                                .toJson(QJsonDocument::Compact);
    return QStringLiteral("{\"chat_id\":%1,\"call_id\":%2,").arg(payload.chatId).arg(payload.callId)
           + QString::fromUtf8(rest.mid(1));
}

namespace {

bool callDeclineOverSocket(const CallPayload& payload)
{
    try {
        if (callsExist()) {
            CallController& controller = calls();
            const bool live = controller.state() != CallState::idle && controller.state() != CallState::ended;
            if (live && controller.callId() == payload.callId) {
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
    const QString token = session().token().value_or(QString());
    auto posting = postCallDecline(payload->callId, payload->chatId, token);
    co_await posting;
}

void callNotificationRemember(const QString& text)
{
    const auto payload = decodeCallPayload(text);
    if (!payload || payload->test)
        return;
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
    const bool ringing = controller.state() == CallState::ringing && !controller.ringHidden() && controller.chat();
    const QString tag = ringing ? QStringLiteral("call-%1").arg(controller.callId()) : QString();
    if (tag == notice.shownTag)
        return;
    if (!notice.shownTag.isEmpty()) {
        notice.layer->close(notice.shownTag);
        notice.shownTag.clear();
    }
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
    shown.title = payload.caller.isEmpty() ? kind : payload.caller;
    shown.body = payload.caller.isEmpty() ? QString() : kind;
    shown.payload = encodeCallPayload(payload);
    shown.silent = true;  // the ring sounds from the program
    shown.actions = {{QStringLiteral("answer"), strings.callAnswer()}, {QStringLiteral("decline"), strings.callDecline()}};
    if (notice.layer->show(shown))
        notice.shownTag = tag;
}

}  // namespace

QCoro::Task<void> initCallNotifications(std::shared_ptr<platform::Notifier> layer)
{
    CallNotice& notice = callNotice();
    if (notice.layer)
        co_return;
    if (!layer)
        layer = std::shared_ptr<platform::Notifier>(platform::makeNotifier());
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
    callNoticeSync();
}

void resetCallNotifications()
{
    CallNotice& notice = callNotice();
    notice.watch.reset();
    notice.layer.reset();
    notice.shownTag.clear();
}

QCoro::Task<bool> canTakeOverTheScreen() { co_return true; }

QCoro::Task<void> openFullScreenCallSettings() { co_return; }

}  // namespace kestu
