/*
 * Feeds two streams of chat ids and holds one chat-open request until it can be served. A push
 * message passes through onBackgroundMessage and handleCallPush to the refresh stream. A
 * notification goes to requestOpenChat, which publishes it, parks it, drops it or starts an
 * account switch. A parked request outlives that switch and is judged again when the open stream
 * gets a listener.
 */
#include "app/net/push.h"

#include <utility>

#include "app/net/session.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

using OpenRequest = std::pair<std::int64_t, std::int64_t>;  // chat id, account user id

struct PushState {
    Broadcast<std::int64_t> openChat;
    Broadcast<std::int64_t> refreshChat;
    std::optional<OpenRequest> pending;
    std::optional<Future<Event>> setUp;

    PushState()
    {
        // The slot is emptied before the request is posted, because requestOpenChat may park the
        // same request again.
        openChat.setOnListen([this] {
            auto parked = std::exchange(pending, std::nullopt);
            if (parked)
                detail::post([parked] { requestOpenChat(parked->first, parked->second); });
        });
    }
};

PushState& push()
{
    static PushState* state = new PushState;
    return *state;
}

QCoro::Task<void> switchForPush(std::int64_t accountId, OpenRequest request)
{
    bool switched = false;
    try {
        auto switching = session().switchTo(accountId);
        switched = co_await switching;
    } catch (...) {
        switched = false;
    }
    // Compared with the request this switch began for, so that a newer one parked during the wait
    // is kept. After a successful switch the request stays parked for the next listener.
    if (!switched && push().pending == request)
        push().pending.reset();
}

// A missing key or text that is not a whole number gives 0: "42" gives 42, "42x" gives 0, which
// notePushArrived then ignores.
std::int64_t integerOr0(const PushMessage& message, const QString& key)
{
    const auto found = message.find(key);
    if (found == message.end())
        return 0;
    bool ok = false;
    const qlonglong value = found->second.toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

Future<Event> initPush()
{
    if (!push().setUp) {
        Completer<Event> done;
        done.complete(Event{});
        push().setUp = done.future();
    }
    return *push().setUp;
}

Broadcast<std::int64_t>& pushOpenChatRequests() { return push().openChat; }

Broadcast<std::int64_t>& refreshChatRequests() { return push().refreshChat; }

void requestOpenChat(std::int64_t chatId, std::int64_t accountId)
{
    const User* user = session().user();
    const std::optional<std::int64_t> me =
        user ? std::optional<std::int64_t>(static_cast<std::int64_t>(user->id())) : std::nullopt;
    const OpenRequest request{chatId, accountId};
    if (accountId != 0 && !me) {
        push().pending = request;
        return;
    }
    // With account 7 signed in, requests for 7 and for 0 are published, or parked if nobody
    // listens; one for 9 goes on to the switch.
    if (accountId == 0 || accountId == me) {
        if (push().openChat.hasListener())
            push().openChat.publish(chatId);
        else
            push().pending = request;
        return;
    }
    if (!session().hasAccount(accountId))
        return;
    // Parked before the switch starts, since switchForPush clears this slot if the switch fails.
    push().pending = request;
    switchForPush(accountId, request);
}

void notePushArrived(std::int64_t chatId)
{
    if (chatId > 0)
        push().refreshChat.publish(chatId);
}

void handleCallPush(const PushMessage& message)
{
    const auto type = message.find(QStringLiteral("type"));
    const QString kind = type == message.end() ? QString() : type->second;
    // Call audio and the native audio management do nothing on this
    // platform, so the call messages end here.
    if (kind == QLatin1String("call_cancel") || kind == QLatin1String("call_wake") || kind == QLatin1String("call"))
        return;
    notePushArrived(integerOr0(message, QStringLiteral("chat_id")));
}

QCoro::Task<void> onBackgroundMessage(PushMessage message)
{
    try {
        auto starting = initPush();
        co_await starting;
    } catch (...) {
    }
    handleCallPush(message);
}

QCoro::Task<PushDiagnostics> pushDiagnostics() { co_return PushDiagnostics{}; }

void resetPushForTests()
{
    push().pending.reset();
    push().setUp.reset();
}

}  // namespace kestu
