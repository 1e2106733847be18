// One-to-one call signalling: the server only passes signals between the two
// members of a direct chat (the media flow between the clients), keeps which
// calls ring or run and on which of each user's sessions, rings out unanswered
// calls, tells a user's other sessions about the call that runs on one of them
// and moves a call to another session of the same user when asked, and tells
// every client which ICE servers to use.
#include <algorithm>
#include <map>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

constexpr int callSyncEveryMs = 30'000;

struct ServerCall {
    std::uint64_t chatId = 0;
    std::uint64_t caller = 0;
    std::uint64_t callee = 0;
    std::uint64_t callerConnection = 0;
    std::uint64_t calleeConnection = 0;  // 0 until answered
    QTimer* ringOut = nullptr;
    // For the call's row in the chat: whether video was on, and when it was answered.
    bool video = false;
    qint64 answeredAt = 0;
    bool declined = false;
    // A side ended it as failed before it was answered.
    bool failed = false;
    // A session that asked to take the call over, waiting for the peer's new offer.
    std::uint64_t takeOverUser = 0;
    std::uint64_t takeOverConnection = 0;

    bool answered() const { return calleeConnection != 0; }
    // The session of `user` that holds the call; 0 for none (still ringing).
    std::uint64_t holder(std::uint64_t user) const
    {
        return user == caller ? callerConnection : user == callee ? calleeConnection : 0;
    }
};

// Tells `user`'s sessions other than the one holding the call whether it runs.
void callPresenceTo(Server& server, std::uint64_t callId, const ServerCall& call, std::uint64_t user, bool active,
                    std::uint64_t onlyConnection = 0)
{
    Envelope presence;
    auto* p = presence.mutable_call_presence();
    p->set_call_id(callId);
    p->set_chat_id(call.chatId);
    p->set_peer_id(user == call.caller ? call.callee : call.caller);
    p->set_active(active);
    const std::uint64_t holding = call.holder(user);
    server.pushToUserWhere(user, presence, [holding, onlyConnection](const Connection& c) {
        return c.serial != holding && (onlyConnection == 0 || c.serial == onlyConnection);
    });
}

// The calls of one server, living as long as it does.
class CallBook : public QObject {
public:
    explicit CallBook(Server& server)
        : QObject(&server)
        , server(server)
    {
        setObjectName(callBookName());
        _sync.setInterval(callSyncEveryMs);
        connect(&_sync, &QTimer::timeout, this, [this] { syncAll(); });
    }

    static QString callBookName() { return QStringLiteral("velk-call-book"); }

    static CallBook& of(Server& server)
    {
        // Found by name: the book has no meta-object of its own to be found by type.
        if (auto* book = server.findChild<QObject*>(callBookName(), Qt::FindDirectChildrenOnly))
            return *static_cast<CallBook*>(book);
        return *new CallBook(server);
    }

    ServerCall* find(std::uint64_t callId)
    {
        const auto it = calls.find(callId);
        return it == calls.end() ? nullptr : &it->second;
    }

    void drop(std::uint64_t callId)
    {
        const auto it = calls.find(callId);
        if (it == calls.end())
            return;
        delete it->second.ringOut;
        const ServerCall ended = it->second;
        calls.erase(it);
        if (ended.answered()) {
            callPresenceTo(server, callId, ended, ended.caller, false);
            callPresenceTo(server, callId, ended, ended.callee, false);
        }
        if (calls.empty())
            _sync.stop();
        postCallRecord(ended);
    }

    // Every call that ends leaves its row in the chat, from the caller: both
    // members see it in the chat and the chat list.
    void postCallRecord(const ServerCall& ended)
    {
        const qint64 now = nowSeconds();
        const bool missed = !ended.answered();
        const auto seconds = std::uint32_t(missed ? 0 : std::max<qint64>(0, now - ended.answeredAt));
        const std::uint64_t id =
            postCall(server, ended.chatId, ended.caller, ended.video, missed, seconds, now,
                     ended.declined ? CallRowMark::declined
                     : missed && ended.failed ? CallRowMark::failed
                                              : CallRowMark::none);
        if (id == 0)
            return;
        if (auto message = messageById(server.store(), id, ended.caller)) {
            Envelope push;
            *push.mutable_message_received()->mutable_message() = *message;
            server.pushToChat(ended.chatId, push);
        }
    }

    void startSync()
    {
        if (!_sync.isActive())
            _sync.start();
    }

    // Every session that holds a call hears which of its calls still run;
    // the user's other sessions hear again that the call runs elsewhere.
    void syncAll()
    {
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> bySession;
        for (const auto& [id, call] : calls) {
            bySession[{call.caller, call.callerConnection}].push_back(id);
            if (call.answered())
                bySession[{call.callee, call.calleeConnection}].push_back(id);
        }
        for (const auto& [session, ids] : bySession) {
            Envelope sync;
            for (std::uint64_t id : ids)
                sync.mutable_call_sync()->add_call_ids(id);
            const std::uint64_t serial = session.second;
            server.pushToUserWhere(session.first, sync, [serial](const Connection& c) { return c.serial == serial; });
        }
        for (const auto& [id, call] : calls) {
            if (!call.answered())
                continue;
            callPresenceTo(server, id, call, call.caller, true);
            callPresenceTo(server, id, call, call.callee, true);
        }
    }

    Server& server;
    std::map<std::uint64_t, ServerCall> calls;

private:
    QTimer _sync;
};

// The other member of a direct chat the user is in; none for anything else.
std::optional<std::uint64_t> callPeerIn(Store& store, std::uint64_t chatId, std::uint64_t me)
{
    const QVariant kind = store.value(QStringLiteral("SELECT kind FROM chats WHERE id = ?"), {qint64(chatId)});
    if (kind.toString() != QLatin1String("direct") || !isMember(store, chatId, me))
        return std::nullopt;
    const QVariant other = store.value(
        QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND user_id != ? LIMIT 1"),
        {qint64(chatId), qint64(me)});
    if (!other.isValid())
        return std::nullopt;
    return other.toULongLong();
}

// The side of `call` that is not `me`, when `me` is one of its two.
std::optional<std::uint64_t> callOtherSide(const ServerCall& call, std::uint64_t me)
{
    if (me == call.caller)
        return call.callee;
    if (me == call.callee)
        return call.caller;
    return std::nullopt;
}

// Sends to the other side: once answered, only the connection that took the call.
void callForward(Server& server, const ServerCall& call, std::uint64_t to, const Envelope& envelope)
{
    const std::uint64_t only = to == call.callee ? call.calleeConnection : call.callerConnection;
    server.pushToUserWhere(to, envelope, [only](const Connection& c) { return only == 0 || c.serial == only; });
}

void callRefuse(Request& request, const QString& reason)
{
    // Signals are one-way: a request id asks for the refusal, none drops it.
    if (request.envelope.request_id() != 0)
        request.refuse(reason);
}

// Whether the sender speaks for its side of the call: once a side's session is
// known, the user's other sessions (a device the call moved away from) do not.
bool callFromHolder(const ServerCall& call, const Request& request)
{
    const std::uint64_t holding = call.holder(request.me());
    return holding == 0 || holding == request.connection.serial;
}

void callOffer(Request& request)
{
    CallOffer offer = request.envelope.call_offer();
    auto& book = CallBook::of(request.server);
    if (offer.call_id() == 0)
        return callRefuse(request, QStringLiteral("bad call"));
    if (ServerCall* known = book.find(offer.call_id())) {
        // A restart or a re-offer within a running call.
        if (known->chatId != offer.chat_id())
            return callRefuse(request, QStringLiteral("forbidden"));
        const auto to = callOtherSide(*known, request.me());
        if (!to || !callFromHolder(*known, request))
            return callRefuse(request, QStringLiteral("forbidden"));
        offer.set_from_user_id(request.me());
        Envelope forward;
        *forward.mutable_call_offer() = offer;
        if (offer.fresh()) {
            // The peer's new offer after a take-over: the call moves to the
            // session that asked, and the one that held it is told it moved.
            if (known->takeOverConnection == 0 || known->takeOverUser != *to)
                return callRefuse(request, QStringLiteral("forbidden"));
            std::uint64_t& holding = *to == known->caller ? known->callerConnection : known->calleeConnection;
            const std::uint64_t moved = holding;
            holding = known->takeOverConnection;
            known->takeOverUser = known->takeOverConnection = 0;
            Envelope end;
            end.mutable_call_end()->set_chat_id(known->chatId);
            end.mutable_call_end()->set_call_id(offer.call_id());
            end.mutable_call_end()->set_reason(CALL_END_REASON_MOVED);
            request.server.pushToUserWhere(*to, end, [moved](const Connection& c) { return c.serial == moved; });
            callForward(request.server, *known, *to, forward);
            callPresenceTo(request.server, offer.call_id(), *known, *to, true);
            return;
        }
        callForward(request.server, *known, *to, forward);
        return;
    }
    const auto peer = callPeerIn(request.store(), offer.chat_id(), request.me());
    if (!peer)
        return callRefuse(request, QStringLiteral("forbidden"));
    ServerCall call;
    call.chatId = offer.chat_id();
    call.caller = request.me();
    call.callee = *peer;
    call.callerConnection = request.connection.serial;
    call.video = offer.media() == CALL_MEDIA_VIDEO;
    const std::uint64_t callId = offer.call_id();
    Server* server = &request.server;
    call.ringOut = new QTimer(&book);
    call.ringOut->setSingleShot(true);
    QObject::connect(call.ringOut, &QTimer::timeout, &book, [&book, server, callId] {
        ServerCall* ringing = book.find(callId);
        if (!ringing || ringing->calleeConnection != 0)
            return;
        Envelope end;
        end.mutable_call_end()->set_chat_id(ringing->chatId);
        end.mutable_call_end()->set_call_id(callId);
        end.mutable_call_end()->set_reason(CALL_END_REASON_UNAVAILABLE);
        const std::uint64_t caller = ringing->caller, callee = ringing->callee;
        book.drop(callId);
        server->pushToUser(caller, end);
        server->pushToUser(callee, end);
    });
    call.ringOut->start(request.server.options().callRingOutMs);
    book.calls.emplace(callId, call);
    book.startSync();
    offer.set_from_user_id(request.me());
    Envelope forward;
    *forward.mutable_call_offer() = offer;
    request.server.pushToUser(*peer, forward);
}

void callAnswered(Server& server, std::uint64_t callId, std::uint64_t by, std::uint64_t byConnection, CallAnswer answer)
{
    auto& book = CallBook::of(server);
    ServerCall* call = book.find(callId);
    if (!call || call->chatId != answer.chat_id())
        return;
    const auto to = callOtherSide(*call, by);
    if (!to)
        return;
    answer.set_from_user_id(by);
    Envelope forward;
    *forward.mutable_call_answer() = answer;
    if (answer.reanswer() || call->calleeConnection != 0) {
        if (byConnection != 0 && call->holder(by) != 0 && call->holder(by) != byConnection)
            return;
        callForward(server, *call, *to, forward);
        return;
    }
    if (by != call->callee)
        return;
    if (!answer.accepted()) {
        const std::uint64_t caller = call->caller, callee = call->callee;
        call->declined = true;
        book.drop(callId);
        server.pushToUser(caller, forward);
        // The callee's other devices stop ringing too.
        Envelope end;
        end.mutable_call_end()->set_chat_id(answer.chat_id());
        end.mutable_call_end()->set_call_id(callId);
        end.mutable_call_end()->set_reason(CALL_END_REASON_DECLINED);
        server.pushToUserWhere(callee, end, [byConnection](const Connection& c) { return c.serial != byConnection; });
        return;
    }
    call->calleeConnection = byConnection;
    call->answeredAt = nowSeconds();
    if (call->ringOut)
        call->ringOut->stop();
    callForward(server, *call, *to, forward);
    Envelope elsewhere;
    elsewhere.mutable_call_end()->set_chat_id(answer.chat_id());
    elsewhere.mutable_call_end()->set_call_id(callId);
    elsewhere.mutable_call_end()->set_reason(CALL_END_REASON_ANSWERED_ELSEWHERE);
    server.pushToUserWhere(call->callee, elsewhere,
                           [byConnection](const Connection& c) { return c.serial != byConnection; });
    // Both users' other sessions see the call running elsewhere.
    callPresenceTo(server, callId, *call, call->caller, true);
    callPresenceTo(server, callId, *call, call->callee, true);
}

void callAnswer(Request& request)
{
    const CallAnswer& answer = request.envelope.call_answer();
    if (!CallBook::of(request.server).find(answer.call_id()) || !isMember(request.store(), answer.chat_id(), request.me()))
        return callRefuse(request, QStringLiteral("forbidden"));
    callAnswered(request.server, answer.call_id(), request.me(), request.connection.serial, answer);
}

// Passes a signal of a known call to its other side.
template <class Message>
void callPass(Request& request, const Message& message, Message* (Envelope::*mutableField)())
{
    ServerCall* call = CallBook::of(request.server).find(message.call_id());
    if (!call || call->chatId != message.chat_id())
        return callRefuse(request, QStringLiteral("forbidden"));
    const auto to = callOtherSide(*call, request.me());
    if (!to || !callFromHolder(*call, request))
        return callRefuse(request, QStringLiteral("forbidden"));
    Envelope forward;
    Message* copy = (forward.*mutableField)();
    *copy = message;
    copy->set_from_user_id(request.me());
    callForward(request.server, *call, *to, forward);
}

void callIce(Request& request) { callPass(request, request.envelope.call_ice(), &Envelope::mutable_call_ice); }

void callVideo(Request& request)
{
    const CallVideo& video = request.envelope.call_video();
    callPass(request, video, &Envelope::mutable_call_video);
    // A camera turned on makes it a video call in the chat's row (a shared screen does not).
    if (video.on() && !video.screen())
        if (ServerCall* call = CallBook::of(request.server).find(video.call_id());
            call && call->chatId == video.chat_id() && callOtherSide(*call, request.me()))
            call->video = true;
}

void callEnd(Request& request)
{
    const CallEnd& end = request.envelope.call_end();
    auto& book = CallBook::of(request.server);
    ServerCall* call = book.find(end.call_id());
    if (!call) {
        // A busy refusal ends an offer the server already forgot: nothing to pass.
        return;
    }
    if (call->chatId != end.chat_id() || !callOtherSide(*call, request.me()) || !callFromHolder(*call, request))
        return callRefuse(request, QStringLiteral("forbidden"));
    // Ended as failed before anyone answered (a caller whose microphone would
    // not open, a callee whose answer could not be made): nobody missed it.
    if (!call->answered() && end.reason() == CALL_END_REASON_FAILED)
        call->failed = true;
    const ServerCall ended = *call;
    const auto to = callOtherSide(ended, request.me());
    book.drop(end.call_id());
    CallEnd passed = end;
    passed.set_from_user_id(request.me());
    Envelope forward;
    *forward.mutable_call_end() = passed;
    if (ended.calleeConnection == 0)
        request.server.pushToUser(*to, forward);  // every ringing device stops
    else
        callForward(request.server, ended, *to, forward);
}

// Another session of a call member asks for the call: the peer is told to
// offer anew, and that offer goes to the asking session.
void callTransfer(Request& request)
{
    const std::uint64_t callId = request.envelope.call_transfer().call_id();
    ServerCall* call = CallBook::of(request.server).find(callId);
    if (!call || !call->answered())
        return callRefuse(request, QStringLiteral("no such call"));
    const auto peer = callOtherSide(*call, request.me());
    if (!peer || !isMember(request.store(), call->chatId, request.me()))
        return callRefuse(request, QStringLiteral("forbidden"));
    if (call->holder(request.me()) == request.connection.serial)
        return callRefuse(request, QStringLiteral("already here"));
    call->takeOverUser = request.me();
    call->takeOverConnection = request.connection.serial;
    Envelope redial;
    redial.mutable_call_redial()->set_call_id(callId);
    redial.mutable_call_redial()->set_chat_id(call->chatId);
    callForward(request.server, *call, *peer, redial);
}

// A client confirms the call it holds; the server's list is what counts.
void callSyncReply(Request&) {}

}  // namespace

std::span<const Handler> callHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kCallOffer, true, callOffer},
        {Envelope::kCallAnswer, true, callAnswer},
        {Envelope::kCallIce, true, callIce},
        {Envelope::kCallVideo, true, callVideo},
        {Envelope::kCallEnd, true, callEnd},
        {Envelope::kCallTransfer, true, callTransfer},
        {Envelope::kCallSync, true, callSyncReply},
    };
    return handlers;
}

void sendIceServers(Server& server, Connection& connection)
{
    // The local machine only: a TURN relay when one is configured (scripts/run
    // starts one), no outside STUN.
    Envelope envelope;
    auto* list = envelope.mutable_ice_servers();
    const QByteArray turn = qgetenv("VELK_DEV_TURN");  // "turn:host:port user password"
    const QList<QByteArray> parts = turn.split(' ');
    if (parts.size() == 3 && parts[0].startsWith("turn:")) {
        auto* entry = list->add_servers();
        entry->add_urls(parts[0].toStdString());
        entry->set_username(parts[1].toStdString());
        entry->set_credential(parts[2].toStdString());
    }
    Envelope request;  // no request id: a push
    server.reply(connection, request, envelope);
    // A session that signs in while the user's call runs on another one sees it.
    auto& book = CallBook::of(server);
    for (const auto& [id, call] : book.calls)
        if (call.answered() && (call.caller == connection.userId || call.callee == connection.userId))
            callPresenceTo(server, id, call, connection.userId, true, connection.serial);
}

bool serveCallRoutes(HttpContext& context)
{
    const QList<QByteArray> parts = context.request.pathOnly().split('/');
    // "", "call", chat, call, "decline"
    if (parts.size() != 5 || parts[1] != "call" || parts[4] != "decline")
        return false;
    if (context.request.method != "POST") {
        transport::writeReply(context.socket, 405, {}, "method not allowed");
        return true;
    }
    if (context.userId == 0) {
        transport::writeReply(context.socket, 401, {}, "unauthorized");
        return true;
    }
    bool chatOk = false, callOk = false;
    const std::uint64_t chatId = parts[2].toULongLong(&chatOk);
    const std::uint64_t callId = parts[3].toULongLong(&callOk);
    ServerCall* call = chatOk && callOk ? CallBook::of(context.server).find(callId) : nullptr;
    if (!call || call->chatId != chatId || call->callee != context.userId) {
        transport::writeReply(context.socket, 404, {}, "no such call");
        return true;
    }
    CallAnswer refusal;
    refusal.set_chat_id(chatId);
    refusal.set_call_id(callId);
    refusal.set_accepted(false);
    callAnswered(context.server, callId, context.userId, 0, refusal);
    transport::writeReply(context.socket, 200, {}, "declined");
    return true;
}

void callConnectionLost(Server& server, std::uint64_t userId, std::uint64_t serial)
{
    if (!server.findChild<QObject*>(CallBook::callBookName(), Qt::FindDirectChildrenOnly))
        return;
    CallBook& book = CallBook::of(server);
    std::vector<std::uint64_t> orphaned;
    for (const auto& [id, call] : book.calls) {
        // An unanswered call rings out by itself.
        if (!call.answered())
            continue;
        const bool caller = call.caller == userId && call.callerConnection == serial;
        const bool callee = call.callee == userId && call.calleeConnection == serial;
        if (!caller && !callee)
            continue;
        if (!server.hasConnection(caller ? call.callee : call.caller,
                                  caller ? call.calleeConnection : call.callerConnection))
            orphaned.push_back(id);
    }
    if (orphaned.empty())
        return;
    // A device whose connection dropped (a server that stood still, a lost
    // network) comes back and takes its call again; a call that nobody holds
    // after the grace has no one left to end it.
    QTimer::singleShot(server.options().callOrphanGraceMs, &book, [&server, &book, orphaned] {
        for (const std::uint64_t id : orphaned) {
            const auto it = book.calls.find(id);
            if (it == book.calls.end())
                continue;
            const auto& call = it->second;
            if (!server.hasConnection(call.caller, call.callerConnection) &&
                !server.hasConnection(call.callee, call.calleeConnection))
                book.drop(id);
        }
    });
}

CallCounts callCounts(Server& server)
{
    CallCounts counts;
    for (const auto& [id, call] : CallBook::of(server).calls)
        ++(call.answered() ? counts.active : counts.ringing);
    return counts;
}

}  // namespace kestu::devserver
